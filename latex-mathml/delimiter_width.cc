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

// How far right of the font's place Chromium (156) draws each delimiter's glyph assembly, in
// thousandths of an em, measured from its ink at 20px and 100px against the assembly's parts (about
// the parts' right side bearing), and the tallest glyph the font draws before the assembly takes
// over.
// Sorted by the text's UTF-8 bytes.
struct AssemblyShift {
  std::string_view text;
  std::uint16_t tallest;  // in thousandths of an em
  std::uint16_t shift;
};

constexpr AssemblyShift kAssemblyShifts[] = {
    {"(", 3821, 35},
    {")", 3821, 15},
    {"[", 3822, 120},
    {"]", 3822, 120},
    {"{", 3822, 50},
    {"|", 927, 100},
    {"}", 3822, 50},
    {"\xE2\x80\x96", 927, 100},   // ‖
    {"\xE2\x8C\x88", 3822, 120},  // ⌈
    {"\xE2\x8C\x89", 3822, 120},  // ⌉
    {"\xE2\x8C\x8A", 3822, 120},  // ⌊
    {"\xE2\x8C\x8B", 3822, 120},  // ⌋
};

template <typename Table>
auto find_text(const Table& table, std::string_view text) -> decltype(std::begin(table)) {
  auto found = std::lower_bound(std::begin(table), std::end(table), text,
                                [](const auto& d, std::string_view t) { return d.text < t; });
  return found != std::end(table) && found->text == text ? found : nullptr;
}

// Thousandths of an em as CSS: "0.404em", "-0.1em".
void append_em(std::string& out, int thousandths) {
  if (thousandths < 0) {
    out += '-';
    thousandths = -thousandths;
  }
  out += std::to_string(thousandths / 1000);
  if (int rest = thousandths % 1000; rest != 0) {
    out += '.';
    for (int digit = 100; rest != 0; digit /= 10) {
      out += static_cast<char>('0' + rest / digit);
      rest %= digit;
    }
  }
  out += "em";
}

}  // namespace

double big_delimiter_height(int level) { return kBigSizes[level]; }

std::string drawn_box_style(std::string_view text, double height, Reach reach) {
  const AssemblyShift* assembly = find_text(kAssemblyShifts, text);
  const bool assembled = assembly && height * 1000 > assembly->tallest;
  int width = 0;  // 0: the box Chromium gives is the glyph's
  if (const DelimiterSizes* sizes = find_text(kDelimiterSizes, text)) {
    const DelimiterVariant* first = kDelimiterVariants + sizes->first;
    const DelimiterVariant* last = first + sizes->count;
    const DelimiterVariant* drawn = std::find_if(
        first, last, [&](const DelimiterVariant& v) { return v.height >= height * 1000; });
    // Below the assembly, a lower bound on the height does not say which size is drawn.
    if (reach == Reach::kAtLeast && drawn != last) return {};
    width = drawn != last ? drawn->advance : sizes->assembly ? sizes->assembly : last[-1].advance;
    if (width >= sizes->widest) width = 0;
  }
  if (width == 0 && !assembled) return {};
  std::string out = " style=\"";
  if (width != 0) {
    out += "width:";
    append_em(out, width);
  }
  if (assembled) {
    // The box keeps its width: the margins move the glyph and the box together.
    if (width != 0) out += ';';
    out += "margin-left:";
    append_em(out, -assembly->shift);
    out += ";margin-right:";
    append_em(out, assembly->shift);
  }
  out += '"';
  return out;
}

}  // namespace vorb::mathml
