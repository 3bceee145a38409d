/*
 * Resolves a lower-cased tag name to its id and flags through a 512-slot open-addressed table
 * built at compile time from kTags. It also picks the tokenizer state that follows a start tag
 * with given flags.
 */
#include "html-rewriter/tree_rules.h"

#include <array>

namespace vorb::html {
namespace {

// An open-addressed table of the ids, by a hash of the first and last letters and the length.
constexpr std::size_t kSlots = 512;

// Mixes the first and last byte with the length, then masks to the table size, which works because
// kSlots is a power of two. For "p" (byte 112): 112*31 + 112*7 + 1*131 = 4387, and 4387 & 511 =
// 291.
constexpr std::size_t slot_of(std::string_view name) {
  return (static_cast<unsigned char>(name.front()) * 31u +
          static_cast<unsigned char>(name.back()) * 7u + name.size() * 131u) &
         (kSlots - 1);
}

constexpr std::array<TagId, kSlots> make_slots() {
  std::array<TagId, kSlots> slots{};
  for (std::size_t i = 0; i < std::size(detail::kTags); ++i) {
    // Linear probing: a taken slot passes to the next one, wrapping at 512. A value of 0 marks a
    // free slot, so ids start at 1, and kTags must stay shorter than kSlots for every probe to
    // find a free slot.
    std::size_t k = slot_of(detail::kTags[i].name);
    while (slots[k] != 0) k = (k + 1) & (kSlots - 1);
    slots[k] = static_cast<TagId>(i + 1);
  }
  return slots;
}

constexpr std::array<TagId, kSlots> kSlotTable = make_slots();

}  // namespace

TagInfo lookup_tag(std::string_view name) {
  if (name.empty()) return {};
  // Follows the same probe path that make_slots took; reaching a free slot means the name was
  // never stored.
  for (std::size_t k = slot_of(name);; k = (k + 1) & (kSlots - 1)) {
    const TagId id = kSlotTable[k];
    if (id == 0) return {};
    const std::string_view candidate = detail::kTags[id - 1].name;
    // Comparing sizes first skips the byte loop for candidates that only share a slot.
    if (candidate.size() != name.size()) continue;
    std::size_t i = 0;
    while (i < name.size() && candidate[i] == name[i]) ++i;
    if (i == name.size()) return {id, detail::kTags[id - 1].flags};
  }
}

TokenizerState text_state_for(uint32_t flags) {
  // When several text bits are set, the first one tested here wins.
  if (flags & kRcData) return TokenizerState::kRcData;
  if (flags & kRawText) return TokenizerState::kRawText;
  if (flags & kScriptData) return TokenizerState::kScriptData;
  if (flags & kPlainText) return TokenizerState::kPlainText;
  return TokenizerState::kData;
}

}  // namespace vorb::html
