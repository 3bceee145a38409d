#include "html-rewriter/tree_rules.h"

#include <array>
#include <cstring>

namespace vorb::html {
namespace {

// For each first letter, the range of the sorted table that starts with it.
struct Buckets {
  std::array<uint8_t, 27> start{};
};

constexpr Buckets make_buckets() {
  Buckets b;
  std::size_t i = 0;
  for (int letter = 0; letter < 26; ++letter) {
    b.start[letter] = static_cast<uint8_t>(i);
    while (i < std::size(detail::kTags) && detail::kTags[i].name[0] == 'a' + letter) ++i;
  }
  b.start[26] = static_cast<uint8_t>(i);
  return b;
}

constexpr Buckets kBuckets = make_buckets();
static_assert(kBuckets.start[26] == std::size(detail::kTags), "names must be sorted lower-case");

}  // namespace

TagInfo lookup_tag(std::string_view name) {
  if (name.empty()) return {};
  const unsigned letter = static_cast<unsigned char>(name[0]) - 'a';
  if (letter >= 26) return {};
  for (unsigned i = kBuckets.start[letter]; i < kBuckets.start[letter + 1]; ++i) {
    const std::string_view candidate = detail::kTags[i].name;
    if (candidate.size() == name.size() && candidate == name) {
      return {static_cast<TagId>(i + 1), detail::kTags[i].flags};
    }
  }
  return {};
}

TokenizerState text_state_for(uint32_t flags) {
  if (flags & kRcData) return TokenizerState::kRcData;
  if (flags & kRawText) return TokenizerState::kRawText;
  if (flags & kScriptData) return TokenizerState::kScriptData;
  if (flags & kPlainText) return TokenizerState::kPlainText;
  return TokenizerState::kData;
}

}  // namespace vorb::html
