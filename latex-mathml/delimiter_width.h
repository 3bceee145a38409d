#pragma once

#include <string>
#include <string_view>

namespace vorb::mathml {

// Chromium gives a stretched delimiter the box of the widest glyph it could stretch to, whichever
// it draws, which leaves a gap after a short one; and it draws a glyph assembly to the right of
// where the maths font (STIX Two Math) places it, so that a bar or a tall bracket touches what
// follows it. Where the converter knows the height asked of a delimiter, it gives the box the
// width of the glyph drawn (the first size variant whose ink is at least that tall, else the
// assembly) and moves an assembly back to where the font places it, inside that box.

// The height, in em, that \big (level 0), \Big, \bigg or \Bigg (level 3) asks of delimiter
// TEXT. A delimiter drawn only in a few sizes far apart, with no assembly to stretch (a slash), is
// asked a little less than the size nearest that height, so that it is drawn at that size, not at
// the next size up.
double big_delimiter_height(int level, std::string_view text);

// How sure the converter is of the height it gives.
enum class Reach : unsigned char {
  kExact,    // the delimiter stretches to that height
  kAtLeast,  // to that height or more
};

// Whether a delimiter opens (its outer side is its left), closes, or stands between (\middle, an
// ordinary \big|).
enum class Facing : unsigned char { kOpening, kClosing, kNeither };

// The side a bracket faces by its shape: an opening bracket ("(", "[", "\{") opens, its mirror
// closes; a bar, a slash or anything else stands between. A sized delimiter without l or r (\big()
// takes the room beside it that this side asks, as with them.
Facing shape_facing(std::string_view text);

// The attribute ` style="…"` that boxes delimiter TEXT, asked to be HEIGHT em tall, as the font
// sets the glyph drawn there: its width, and for an assembly the shift back to the font's place;
// and padding where the glyph's side bearings leave less room than a reader needs beside a
// bracket or bar that opens or closes (SIDE), of every glyph that may be drawn where the height is
// a lower bound. Empty when Chromium already boxes it so and the bearings suffice.
std::string drawn_box_style(std::string_view text, double height, Facing side,
                            Reach reach = Reach::kExact);

}  // namespace vorb::mathml
