#include "html-rewriter/char_ref.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vorb::html {
namespace {

constexpr std::size_t kLongestName = 32;

// The texts are held in the entry rather than pointed to: a table of two thousand pointer pairs
// would be relocated by the loader at every start of the program, and this one needs none.
struct NamedReference {
  char name_text[kLongestName + 1];
  char value_text[8];  // the UTF-8 of at most two characters
  constexpr std::string_view name() const { return name_text; }
  constexpr std::string_view value() const { return value_text; }
};

constexpr NamedReference kNamedReferences[] = {
#include "html-rewriter/entities.inc"
};

// Replacements for the C1 controls that legacy pages meant as windows-1252 characters.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

const NamedReference* find_named(std::string_view name) {
  auto it =
      std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                       [](const NamedReference& r, std::string_view n) { return r.name() < n; });
  if (it != std::end(kNamedReferences) && it->name() == name) return it;
  return nullptr;
}

char32_t numeric_value(uint32_t n) {
  if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
  if (n >= 0x80 && n <= 0x9F) return kWindows1252[n - 0x80];
  return n;
}

// Decodes the reference at raw[i] == '&'. Appends its replacement and answers the length it
// consumed, or 0 when it is not a reference (the "&" is then a plain character).
std::size_t decode_reference(std::string_view raw, std::size_t i, bool in_attribute,
                             std::string& out) {
  std::size_t j = i + 1;
  if (j < raw.size() && raw[j] == '#') {
    ++j;
    bool hex = j < raw.size() && (raw[j] == 'x' || raw[j] == 'X');
    if (hex) ++j;
    std::size_t digits_begin = j;
    uint32_t n = 0;
    while (j < raw.size() && (hex ? is_hex(raw[j]) : is_digit(raw[j]))) {
      uint32_t d = hex ? hex_value(raw[j]) : raw[j] - '0';
      n = n > 0x10FFFF ? n : n * (hex ? 16 : 10) + d;
      ++j;
    }
    if (j == digits_begin) return 0;
    if (j < raw.size() && raw[j] == ';') ++j;
    append_utf8(out, numeric_value(n));
    return j - i;
  }
  std::size_t run = 0;
  while (j + run < raw.size() && run <= kLongestName && is_alnum(raw[j + run])) ++run;
  if (run == 0) return 0;
  if (j + run < raw.size() && raw[j + run] == ';') {
    if (const NamedReference* r = find_named(raw.substr(j, run + 1))) {
      out.append(r->value());
      return run + 2;
    }
  }
  // Only the legacy names without ";" may match a prefix of the run.
  for (std::size_t len = std::min(run, kLongestName); len > 0; --len) {
    const NamedReference* r = find_named(raw.substr(j, len));
    if (!r) continue;
    if (in_attribute && j + len < raw.size() && (raw[j + len] == '=' || is_alnum(raw[j + len]))) {
      return 0;
    }
    out.append(r->value());
    return len + 1;
  }
  return 0;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string decode_text(std::string_view raw, TextContext context) {
  const bool references = context == TextContext::kData || context == TextContext::kRcData ||
                          context == TextContext::kAttribute;
  const bool keep_nul = context == TextContext::kData || context == TextContext::kCData;
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '\r') {
      out.push_back('\n');
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else if (c == '\0' && !keep_nul) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else if (c == '&' && references) {
      std::size_t used = decode_reference(raw, i, context == TextContext::kAttribute, out);
      if (used == 0) out.push_back('&');
      i += used == 0 ? 1 : used;
    } else if (context == TextContext::kName && c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c | 0x20));
      ++i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace vorb::html
