// ASCII case folding as HTML names and keywords use it: only A-Z fold, everything else (UTF-8
// bytes included) compares as it stands.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorb::html {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

inline bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace vorb::html
