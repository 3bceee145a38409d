#pragma once

#include <string>
#include <string_view>

namespace vorb::mathml {

// Chromium gives a stretched delimiter the box of the widest glyph it could stretch to, whichever
// it draws, which leaves a gap after a short one. Where the converter knows the height asked of a
// delimiter, it gives the box the width of the glyph the maths font (STIX Two Math) draws there:
// the first size variant whose ink is at least that tall, else the glyph assembly.

// The height, in em, that \big (level 0), \Big, \bigg or \Bigg (level 3) asks of a delimiter.
double big_delimiter_height(int level);

// The attribute ` style="width:…"` that gives delimiter TEXT, asked to be HEIGHT em tall, the
// width of the glyph drawn; empty when that is already the width of its box.
std::string drawn_width_style(std::string_view text, double height);

}  // namespace vorb::mathml
