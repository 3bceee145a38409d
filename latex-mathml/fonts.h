#pragma once

#include <string>
#include <string_view>

namespace vorb::mathml {

// The math alphabets: letters and digits under them are written with the characters of Unicode's
// Mathematical Alphanumeric Symbols, which every MathML Core renderer shows as intended.
enum class Font : unsigned char {
  kNone,  // default: italic letters, upright digits
  kRoman,
  kItalic,
  kBold,
  kBoldItalic,
  kBoldSymbol,  // \boldsymbol: bold italic, but capital Greek upright bold as TeX sets it
  kDoubleStruck,
  kScript,
  kBoldScript,
  kFraktur,
  kBoldFraktur,
  kSans,
  kSansBold,
  kSansItalic,
  kSansBoldItalic,
  kMonospace,
  kSmallCaps,  // text only: lower-case letters as small capitals
};

// Appends code point `cp` to `out` as written in `font`, for XML content; characters without a
// form in that alphabet are appended unchanged ("&", "<", ">" and '"' as references). Returns
// whether the character was changed.
bool append_in_font(char32_t cp, Font font, std::string& out);

// The start tag of an identifier in `font` whose character has no form in that alphabet (\ell,
// \hbar, a dotless i in bold): in a bold alphabet, it says so (a `mathvariant`, which Chromium
// leaves to the theme, and a class by which the theme draws the character bold); "<mi>" otherwise.
std::string_view unmapped_identifier(Font font);

// The letter a browser draws for a one-letter identifier: a Latin or Greek letter in italic, any
// other character as it is.
char32_t drawn_letter(char32_t c);

}  // namespace vorb::mathml
