#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace vorb::mathml {

// The entry of a table (kept in source order, each entry with a `name`) named `name`, or nullptr;
// of entries with the same name, the first in the table. Looked up by binary search over pointers
// sorted once, on first use, so that a process that converts a few formulas builds no large index.
template <typename T, std::size_t N>
const T* find_sorted(const T (&table)[N], std::string_view name) {
  static const std::vector<const T*> index = [&] {
    std::vector<const T*> v;
    v.reserve(N);
    for (const T& e : table) v.push_back(&e);
    std::stable_sort(v.begin(), v.end(), [](const T* a, const T* b) { return a->name < b->name; });
    return v;
  }();
  auto it = std::lower_bound(index.begin(), index.end(), name,
                             [](const T* e, std::string_view n) { return e->name < n; });
  if (it != index.end() && (*it)->name == name) return *it;
  return nullptr;
}

}  // namespace vorb::mathml
