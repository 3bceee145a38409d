#pragma once

#include <string_view>
#include <vector>

namespace vorb::mathml {

enum class Tok : unsigned char {
  kEof,
  kCs,      // control sequence; text is its name without the backslash
  kChar,    // one character (UTF-8)
  kBegin,   // {
  kEnd,     // }
  kMath,    // $
  kTab,     // &
  kSup,     // ^
  kSub,     // _
  kParam,   // #n in a definition; text is the digit
  kSpace,   // a run of white space
  kActive,  // ~
  kVerb,    // the verbatim text after \verb and its delimiter
};

struct Token {
  Tok type = Tok::kEof;
  std::string_view text;
  bool expanded = false;  // a control sequence already found not to be a macro
};

enum class AtLetter { kNo, kYes };

// Splits TeX source into tokens, appended to `out`. Comments are dropped; a control word swallows
// the white space after it. Bytes that are not valid UTF-8, and control characters that XML does
// not allow, become U+FFFD. With AtLetter::kYes, "@" is a letter in control words (names that
// user input cannot reach). Throws ConvertError for a backslash at the very end, leaving what
// `out` holds unspecified.
void tokenize(std::string_view src, std::vector<Token>& out, AtLetter at = AtLetter::kNo);

// The length in bytes of the UTF-8 character starting `s`, or 0 when it is not valid UTF-8 or is
// a control character that XML does not allow.
std::size_t valid_char_length(std::string_view s);

// The code point of a valid UTF-8 character.
char32_t decode_char(std::string_view s);

}  // namespace vorb::mathml
