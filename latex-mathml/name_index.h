#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorb::mathml {

// The entry of a table named `name`, or nullptr; of entries with the same name, the first in the
// table. `Table` is an array whose entries have a `name` member or a `name()` function. Each table
// gets a hash index of its own, built on first use, so that a process that converts a few formulas
// builds no large index, and a lookup costs one hash of the name and about one comparison.
template <const auto& Table>
const auto* find_by_name(std::string_view name) {
  using T = std::remove_cvref_t<decltype(Table[0])>;
  static const auto entry_name = [](const T& e) -> std::string_view {
    if constexpr (requires { e.name(); }) {
      return e.name();
    } else {
      return e.name;
    }
  };
  static const auto hash = [](std::string_view s) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  };
  // Slots hold an entry's position plus one (0: empty); at most half of them are taken, so a
  // probe ends soon at an empty slot.
  static const std::vector<std::uint32_t> slots = [] {
    std::size_t size = 16;
    while (size < 2 * std::size(Table)) size *= 2;
    std::vector<std::uint32_t> v(size, 0);
    for (std::size_t i = 0; i < std::size(Table); ++i) {
      const std::string_view n = entry_name(Table[i]);
      for (std::size_t s = hash(n) & (size - 1);; s = (s + 1) & (size - 1)) {
        if (v[s] == 0) {
          v[s] = static_cast<std::uint32_t>(i + 1);
          break;
        }
        if (entry_name(Table[v[s] - 1]) == n) break;  // an earlier entry keeps the name
      }
    }
    return v;
  }();
  const std::size_t mask = slots.size() - 1;
  for (std::size_t s = hash(name) & mask; slots[s] != 0; s = (s + 1) & mask) {
    const T& e = Table[slots[s] - 1];
    if (entry_name(e) == name) return &e;
  }
  return static_cast<const T*>(nullptr);
}

}  // namespace vorb::mathml
