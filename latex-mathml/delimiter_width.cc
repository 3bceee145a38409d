#include "latex-mathml/delimiter_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vorb::mathml {
namespace {

struct DelimiterVariant {
  std::uint16_t height;   // of the ink, in thousandths of an em
  std::uint16_t advance;  // in thousandths of an em
};

struct DelimiterSizes {
  std::string_view text;
  std::uint16_t first;  // in kDelimiterVariants
  std::uint16_t count;
  std::uint16_t assembly;  // the assembly's width; 0 without one
  std::uint16_t widest;
};

#include "latex-mathml/delimiter_widths.inc"

}  // namespace

double big_delimiter_height(int level) { return kBigSizes[level]; }

std::string drawn_width_style(std::string_view text, double height) {
  const auto* end = std::end(kDelimiterSizes);
  const auto* found =
      std::lower_bound(std::begin(kDelimiterSizes), end, text,
                       [](const DelimiterSizes& d, std::string_view t) { return d.text < t; });
  if (found == end || found->text != text) return {};
  const DelimiterVariant* first = kDelimiterVariants + found->first;
  const DelimiterVariant* last = first + found->count;
  const DelimiterVariant* drawn = std::find_if(
      first, last, [&](const DelimiterVariant& v) { return v.height >= height * 1000; });
  const int width = drawn != last     ? drawn->advance
                    : found->assembly ? found->assembly
                                      : last[-1].advance;
  if (width >= found->widest) return {};
  // The width in em, from its thousandths: "0.404em", "1.34em".
  std::string out = " style=\"width:";
  out += std::to_string(width / 1000);
  if (int rest = width % 1000; rest != 0) {
    out += '.';
    for (int digit = 100; rest != 0; digit /= 10) {
      out += static_cast<char>('0' + rest / digit);
      rest %= digit;
    }
  }
  out += "em\"";
  return out;
}

}  // namespace vorb::mathml
