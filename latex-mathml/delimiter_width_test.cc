#include "latex-mathml/delimiter_width.h"

#include <gtest/gtest.h>

namespace vorb::mathml {
namespace {

// A delimiter's box is the glyph drawn (its width, an assembly moved back to the font's place)
// with room beside the ink where the font's side bearings leave too little: 0.15em on the outer
// side, growing with the height, and 0.06em on the inner side; bars and slashes have no sides.
TEST(DrawnBoxStyle, KeepsRoomBesideTheInk) {
  struct Case {
    std::string_view text;
    double height;
    Reach reach;
    std::string_view style;
  } cases[] = {
      // \bigl( and \bigr): the variant 1.426em tall, 0.054em and 0.031em beside its ink.
      {"(", 1.4, Reach::kExact,
       " style=\"width:0.529em;padding-left:0.096em;padding-right:0.029em\""},
      {")", 1.4, Reach::kExact,
       " style=\"width:0.529em;padding-left:0.029em;padding-right:0.096em\""},
      // A bracket's inner bearing is room enough.
      {"[", 1.4, Reach::kExact, " style=\"width:0.441em;padding-left:0.051em\""},
      // An assembly 4.8em tall: 0.216em of room outside.
      {"(", 4.8, Reach::kExact,
       " style=\"width:0.669em;margin-left:-0.035em;margin-right:0.035em;padding-left:0.165em;"
       "padding-right:0.02em\""},
      // Only a lower bound: Chromium's box, with the room the thinnest glyph that may be drawn
      // lacks.
      {"(", 1.2, Reach::kAtLeast, " style=\"padding-left:0.099em;padding-right:0.029em\""},
      // A bar and a slash face neither way; a bar's one glyph is boxed as it is.
      {"|", 1.88, Reach::kExact, " style=\"margin-left:-0.1em;margin-right:0.1em\""},
      {"/", 1.4, Reach::kExact, " style=\"width:0.825em\""},
      {"|", 0.9, Reach::kExact, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawn_box_style(c.text, c.height, c.reach), c.style) << c.text << " " << c.height;
}

}  // namespace
}  // namespace vorb::mathml
