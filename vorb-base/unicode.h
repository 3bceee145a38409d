#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorb::base {

// ---- UTF-8 ----

// One code point read from UTF-8: its value and the number of bytes it took.
struct DecodedCodePoint {
  char32_t code_point;
  size_t length;
};

// Reads the code point that starts at byte `pos` of `text` (pos < text.size()). None when the
// bytes there are not well-formed UTF-8 (overlong forms, surrogates, values past U+10FFFF,
// truncated or stray continuation bytes).
std::optional<DecodedCodePoint> decode_utf8(std::string_view text, size_t pos);

// True when `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// The byte offset of the first ill-formed sequence, none when `text` is well-formed.
std::optional<size_t> find_invalid_utf8(std::string_view text);

// `text` with each maximal ill-formed subsequence replaced by U+FFFD, as the WHATWG Encoding
// Standard's UTF-8 decoder does.
std::string utf8_lossy(std::string_view text);

// `text` made safe to print on a terminal: control characters other than line feed and tab (C0,
// DEL and the C1 range U+0080-U+009F) are written as "\x1b" (two hexadecimal digits, lower case),
// and each byte that is not part of well-formed UTF-8 as "\xff", so that a file name can neither
// start an escape sequence nor hide its real bytes. Everything else is kept.
std::string escape_control(std::string_view text);

// Decodes well-formed UTF-8 into code points; none when `text` is not well-formed.
std::optional<std::u32string> utf8_to_utf32(std::string_view text);

// Appends the UTF-8 form of `code_point`; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
std::string utf32_to_utf8(std::u32string_view text);

// ---- White_Space ----

// True for the 25 code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without leading and/or trailing White_Space code points. Ill-formed bytes are not
// White_Space and stop the trimming.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// True when `text` is empty or holds only White_Space code points.
bool is_blank(std::string_view text);

// ---- Case mapping ----

// Full Unicode case mappings, locale-independent ("ß" upper-cases to "SS", "İ" lower-cases to
// "i̇"). Ill-formed input is read as by utf8_lossy.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// `text` with its first character replaced by its full upper-case mapping (which may be longer:
// "ß" gives "SS"); the rest unchanged.
std::string capitalize_first(std::string_view text);

// ASCII-only case mapping and comparison: bytes outside A-Z / a-z are left alone.
char ascii_lower(char c);
char ascii_upper(char c);
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

}  // namespace vorb::base
