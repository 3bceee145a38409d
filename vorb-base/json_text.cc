/*
 * Writes JSON text by hand. Strings are escaped through the shared byte table. Numbers get their
 * shortest round-trip digits, with the point placed here. JSON already written is made fit for an
 * HTML script element.
 */
#include "vorb-base/json_text.h"

#include <charconv>
#include <cmath>

namespace vorb::base {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Ordinary bytes are not copied one at a time: the run since the last special byte goes out in
    // one append before each escape, and once more after the loop.
    if (!kJsonStringSpecial[c]) continue;
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out.push_back('"');
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

std::string escape_json_for_script(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  // Works byte by byte; every byte of a multi-byte UTF-8 character is 0x80 or above, so none is
  // taken for one of the three.
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest digits that read back exactly come from the scientific form; where the point
  // goes is decided here, because the general form switches to an exponent for numbers as small
  // as 1e+05 and writes the exponent with a "+" and two digits at least.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars does not accept a leading '+', so it is skipped: "1.23e+02" yields exponent 2.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  // value = 0.digits * 10^point
  const int length = static_cast<int>(digits.size());
  // The scientific form has one digit before its point, so "1.23e+02" gives digits "123" and point
  // 3.
  const int point = exponent + 1;
  if (point >= length && point <= 16) {
    // Integral with at most 16 digits before the point: 123 gives "123.0" and 1e5 gives
    // "100000.0".
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: 1.5 gives "1.5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // A small fraction: 0.001 (digits "1", point -2) gives "0.001".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // Too large or too small for the plain forms: 1e20 gives "1e20" and 1.5e-7 gives "1.5e-7".
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace vorb::base
