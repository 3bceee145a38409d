/*
 * Looks up the accent offset for a base whose text inside a single mi element passes
 * valid_char_length in full. It maps that character through drawn_letter and binary-searches
 * kAccentOffsets for the result; any other base, or a letter missing from the table, gives 0.
 */
#include "latex-mathml/accent_offset.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "latex-mathml/fonts.h"
#include "latex-mathml/lexer.h"

namespace vorb::mathml {
namespace {

struct AccentOffset {
  char32_t letter;
  std::int16_t offset;  // thousandths of an em
};

#include "latex-mathml/accent_offsets.inc"

}  // namespace

double accent_offset(std::string_view base) {
  constexpr std::string_view kOpen = "<mi>", kClose = "</mi>";
  if (!base.starts_with(kOpen) || !base.ends_with(kClose)) return 0;
  const std::string_view text =
      base.substr(kOpen.size(), base.size() - kOpen.size() - kClose.size());
  if (text.empty() || valid_char_length(text) != text.size()) return 0;
  const char32_t letter = drawn_letter(decode_char(text));
  const auto* end = std::end(kAccentOffsets);
  // lower_bound requires kAccentOffsets to be sorted by letter. The stored thousandths become em
  // here, so an offset of 125 returns 0.125.
  const auto* found =
      std::lower_bound(std::begin(kAccentOffsets), end, letter,
                       [](const AccentOffset& a, char32_t c) { return a.letter < c; });
  return found != end && found->letter == letter ? found->offset / 1000.0 : 0;
}

}  // namespace vorb::mathml
