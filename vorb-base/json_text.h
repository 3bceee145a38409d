#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vorb::base {

// The bytes a JSON string cannot hold as they are: the quotation mark, the reverse solidus and
// the control characters. A table, so that scanning a string costs one look-up a byte.
inline constexpr std::array<bool, 256> kJsonStringSpecial = [] {
  std::array<bool, 256> special{};
  for (int c = 0; c < 0x20; ++c) special[c] = true;
  special['"'] = true;
  special['\\'] = true;
  return special;
}();

// Appends `text` as a JSON string literal: quotation mark, reverse solidus and control characters
// escaped, every other byte unchanged.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string literal, as append_json_string writes it.
std::string json_quote(std::string_view text);

// The shortest decimal form that reads back as `value`, with ".0" on integral values; "null" when
// it is not finite.
std::string json_number(double value);

// Replaces every "<", ">" and "&" by "\u003c", "\u003e" and "\u0026", so that JSON can sit inside
// an HTML script element: it then holds no "</script>" and no character reference, and reads back
// as the same JSON.
std::string escape_json_for_script(std::string_view json);

}  // namespace vorb::base
