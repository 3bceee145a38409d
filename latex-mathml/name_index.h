#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorb::mathml {

// The hash of a name that find_by_name uses (FNV-1a). A caller that looks one name up in several
// tables computes it once.
constexpr std::uint32_t name_hash(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The entry of a table named `name`, or nullptr; of entries with the same name, the first in the
// table. `Table` is an array whose entries have a `name` member or a `name()` function; `hash` is
// name_hash(name). Each table gets a hash index of its own, built on first use, so that a process
// that converts a few formulas builds no large index. A slot keeps the top bits of its name's hash
// beside the entry's position, so a lookup compares names only where those bits match: about one
// comparison for a name in the table, and almost never one for a name that is not.
template <const auto& Table>
const auto* find_by_name(std::string_view name, std::uint32_t hash) {
  using T = std::remove_cvref_t<decltype(Table[0])>;
  static_assert(std::size(Table) < 0xFFFF, "a slot holds an entry's position in 16 bits");
  static const auto entry_name = [](const T& e) -> std::string_view {
    if constexpr (requires { e.name(); }) {
      return e.name();
    } else {
      return e.name;
    }
  };
  // Slots hold the hash's top 16 bits and the entry's position plus one (0: empty); at most half
  // of them are taken, so a probe ends soon at an empty slot.
  static const std::vector<std::uint32_t> slots = [] {
    std::size_t size = 16;
    while (size < 2 * std::size(Table)) size *= 2;
    std::vector<std::uint32_t> v(size, 0);
    for (std::size_t i = 0; i < std::size(Table); ++i) {
      const std::string_view n = entry_name(Table[i]);
      const std::uint32_t h = name_hash(n);
      for (std::size_t s = h & (size - 1);; s = (s + 1) & (size - 1)) {
        if (v[s] == 0) {
          v[s] = (h & 0xFFFF0000u) | static_cast<std::uint32_t>(i + 1);
          break;
        }
        if (entry_name(Table[(v[s] & 0xFFFF) - 1]) == n) break;  // an earlier entry keeps the name
      }
    }
    return v;
  }();
  const std::size_t mask = slots.size() - 1;
  for (std::size_t s = hash & mask; slots[s] != 0; s = (s + 1) & mask) {
    if ((slots[s] ^ hash) >> 16 != 0) continue;
    const T& e = Table[(slots[s] & 0xFFFF) - 1];
    if (entry_name(e) == name) return &e;
  }
  return static_cast<const T*>(nullptr);
}

template <const auto& Table>
const auto* find_by_name(std::string_view name) {
  return find_by_name<Table>(name, name_hash(name));
}

}  // namespace vorb::mathml
