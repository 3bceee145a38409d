#include "latex-mathml/delimiter_width.h"

#include <gtest/gtest.h>

namespace vorb::mathml {
namespace {

// A delimiter's box is the glyph drawn (its width, an assembly moved back to the font's place)
// with room beside the ink where the font's side bearings leave too little: 0.15em on the outer
// side, growing with the height, and 0.06em on the inner side, for brackets and bars that open or
// close; a slash, or a bar between, has no sides.
TEST(DrawnBoxStyle, KeepsRoomBesideTheInk) {
  struct Case {
    std::string_view text;
    double height;
    Facing side;
    Reach reach;
    std::string_view style;
  } cases[] = {
      // \bigl( and \bigr): the variant 1.426em tall, 0.054em and 0.031em beside its ink.
      {"(", 1.4, Facing::kOpening, Reach::kExact,
       " style=\"width:0.529em;padding-left:0.096em;padding-right:0.029em\""},
      {")", 1.4, Facing::kClosing, Reach::kExact,
       " style=\"width:0.529em;padding-left:0.029em;padding-right:0.096em\""},
      // A bracket's inner bearing is room enough.
      {"[", 1.4, Facing::kOpening, Reach::kExact, " style=\"width:0.441em;padding-left:0.051em\""},
      // An assembly 4.8em tall: 0.216em of room outside.
      {"(", 4.8, Facing::kOpening, Reach::kExact,
       " style=\"width:0.669em;margin-left:-0.035em;margin-right:0.035em;padding-left:0.165em;"
       "padding-right:0.02em\""},
      // Only a lower bound: Chromium's box, with the room the thinnest glyph that may be drawn
      // lacks.
      {"(", 1.2, Facing::kOpening, Reach::kAtLeast,
       " style=\"padding-left:0.099em;padding-right:0.029em\""},
      // A bar that opens or closes keeps 0.15em outside as well (its bearings, 0.105em, suffice
      // inside); one between, and a slash, face neither way. A bar's one glyph is boxed as it is.
      {"|", 1.88, Facing::kOpening, Reach::kExact,
       " style=\"margin-left:-0.1em;margin-right:0.1em;padding-left:0.052em\""},
      {"\xE2\x80\x96", 1.4, Facing::kClosing, Reach::kExact,
       " style=\"margin-left:-0.1em;margin-right:0.1em;padding-right:0.045em\""},
      {"|", 1.88, Facing::kNeither, Reach::kExact,
       " style=\"margin-left:-0.1em;margin-right:0.1em\""},
      {"/", 1.4, Facing::kOpening, Reach::kExact, " style=\"width:0.825em\""},
      {"|", 0.9, Facing::kNeither, Reach::kExact, ""},
      // A closing bracket given as \bigl faces as it is used.
      {")", 1.4, Facing::kOpening, Reach::kExact,
       " style=\"width:0.529em;padding-left:0.119em;padding-right:0.006em\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawn_box_style(c.text, c.height, c.side, c.reach), c.style)
        << c.text << " " << c.height;
}

// \big..\Bigg ask their fixed heights of a bracket; a slash, drawn in sizes far apart, is drawn
// at the size nearest that height (as TeX's \big/ is about as tall as \big(), not at the next up.
TEST(BigDelimiterHeight, NearestSizeOfASlash) {
  struct Case {
    int level;
    std::string_view text;
    double height;
  } cases[] = {
      {0, "(", 1.4},   {3, "(", 3.3},    {0, "\xE2\x9F\xA8", 1.4},  // ⟨
      {0, "/", 1.254}, {1, "/", 1.88},   {2, "/", 2.514},
      {3, "/", 3.143}, {0, "\\", 1.254}, {0, "|", 1.4},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(big_delimiter_height(c.level, c.text), c.height) << c.level << c.text;
  }
}

// A sized delimiter without l or r faces as its shape does: an opening bracket opens.
TEST(ShapeFacing, BracketsFaceTheirWay) {
  EXPECT_EQ(shape_facing("("), Facing::kOpening);
  EXPECT_EQ(shape_facing("\xE2\x8C\x8B"), Facing::kClosing);  // ⌋
  EXPECT_EQ(shape_facing("|"), Facing::kNeither);
  EXPECT_EQ(shape_facing("/"), Facing::kNeither);
}

}  // namespace
}  // namespace vorb::mathml
