#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Which of the theme's maths font files a page draws with, so that its head can preload exactly
// those: a formula laid out before its font arrives is laid out again when it does, and moves
// what follows it.
namespace vorb::site {

// One file of the maths font, as the stylesheet's @font-face rule for it says.
struct MathFontFile {
  std::string family;  // "STIX Two Math", or the face of one kind of radical sign
  std::string url;     // its address in the stylesheet (prefix not included)
  std::vector<std::pair<char32_t, char32_t>> ranges;  // its unicode-range, inclusive
};

// The @font-face rules of `css` whose family begins with "STIX Two Math", in the stylesheet's
// order. A rule without a `url(...)` source is skipped; one without a unicode-range covers every
// character.
std::vector<MathFontFile> read_math_font_files(std::string_view css);

// The class of the radicals drawn from the face `family`, the theme's rule for
// `:is(msqrt, mroot).CLASS`; empty for the family of the formulas themselves.
std::string_view radical_class(std::string_view family);

// The indexes into `files` of those the formulas (`math` elements) of the page body `html` draw
// with, ascending: the "STIX Two Math" files whose range holds a character of a formula's text
// (its TeX annotation, which is not drawn, aside), and a radical face when a formula holds a root
// of its class. Character references in the text count as their characters.
std::vector<size_t> math_fonts_drawn(const std::vector<MathFontFile>& files, std::string_view html);

}  // namespace vorb::site
