#pragma once

#include <optional>
#include <string_view>

#include "latex-mathml/converter.h"

namespace vorb::mathml {

// How far a piece of MathML reaches above and below its baseline, in em, and how far its ink
// reaches below it, which is further than its box where an italic f's tail hangs below the box
// Chromium lays the letter out in.
struct Extent {
  double ascent = 0;
  double descent = 0;
  double ink_descent = 0;
};

// Estimates the extent Chromium gives the contents of a root (cramped, as a radicand is), from the
// maths font's ink and its MATH constants (STIX Two Math), as TeX sizes a radical from its fonts'
// metrics. Knows tokens, rows, spaces, scripts and one-glyph accents; none for anything else or
// a character the font lacks, whose size cannot be told. A letter drawn in italic counts its
// italic's ink (an italic f's tail below the baseline), which its box in Chromium leaves out.
std::optional<Extent> radicand_extent(std::string_view mathml);

// The radical sign a root of contents MATHML takes, in a formula shown as DISPLAY. Chromium gives a
// root the box of the widest sign it could stretch to, whichever it draws, so where the estimate
// shows that one of the two smallest signs covers the contents, the root takes its sign from a
// face that holds no larger one, and its box ends near its rule. Errs towards the larger: a sign
// that cannot grow would leave tall contents hanging below it, a larger one only leaves a gap.
enum class RootSign {
  kSmallest,     // the smallest sign covers the contents, on the theme's strut where it fits
  kTwoSmallest,  // one of the two smallest covers the contents as they are
  kAny,          // taller contents, or contents the estimate cannot tell
};

// The height of the strut that the contents of a root taking the smallest sign stand on, in em:
// as tall as a tall letter, so that the sign stays where the font draws it over x-height contents.
inline constexpr double kRootStrut = 0.7;

// The sign of a root and the strut its contents stand on (in em, 0 for none): the contents of the
// smallest sign stand on kRootStrut; contents that the second sign covers with room to spare stand
// on a strut that centres them in it, as TeX centres them. In a formula shown inline, contents
// with fractions are estimated too (a fraction there is in text style).
// A root of the smallest sign whose contents that sign covers only without the theme's lift (the
// padding that stands the contents a little lower in the sign, as TeX centres them) is marked
// flush, and takes none: the smallest sign is the one drawn either way, and its face ends the
// root's box at its bar, where the face with the next size would leave the next size's width.
// Inline, so is a root whose contents' ink that sign covers though their box may ask the next size.
// Contents whose ink reaches below their box (an italic f's tail) stand on a strut as deep as the
// ink (`depth`, in em), so that Chromium sizes the sign to cover it.
struct RootFit {
  RootSign sign = RootSign::kAny;
  double strut = 0;
  bool flush = false;
  double depth = 0;
};
RootFit root_fit(std::string_view mathml, Display display);

}  // namespace vorb::mathml
