#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorb::mathml {

// A read-only table from command name to entry: open addressing over a power-of-two array at most
// half full, so that a lookup is one hash and, nearly always, one comparison. Built once from the
// sorted tables; the first entry added for a name wins.
template <typename T>
class NameIndex {
 public:
  explicit NameIndex(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.resize(size);
  }

  void add(std::string_view name, const T* value) {
    for (std::size_t i = hash(name) & mask();; i = (i + 1) & mask()) {
      if (!slots_[i].value) {
        slots_[i] = {name, value};
        return;
      }
      if (slots_[i].name == name) return;
    }
  }

  const T* find(std::string_view name) const {
    for (std::size_t i = hash(name) & mask();; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (!s.value) return nullptr;
      if (s.name.size() == name.size() && s.name == name) return s.value;
    }
  }

 private:
  struct Slot {
    std::string_view name;
    const T* value = nullptr;
  };

  static std::uint32_t hash(std::string_view s) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
  }
  std::size_t mask() const { return slots_.size() - 1; }

  std::vector<Slot> slots_;
};

}  // namespace vorb::mathml
