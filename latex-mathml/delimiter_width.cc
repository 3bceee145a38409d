#include "latex-mathml/delimiter_width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace vorb::mathml {
namespace {

struct DelimiterVariant {
  std::uint16_t height;   // of the ink, in thousandths of an em
  std::uint16_t advance;  // in thousandths of an em
  std::int16_t left;      // the ink's side bearings, in thousandths of an em
  std::int16_t right;
};

struct DelimiterSizes {
  std::string_view text;
  std::uint16_t first;  // in kDelimiterVariants
  std::uint16_t count;
  std::uint16_t assembly;      // the assembly's width; 0 without one
  std::int16_t assembly_left;  // the least side bearings of the assembly's parts
  std::int16_t assembly_right;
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

// The least room, in thousandths of an em, between a sized delimiter's ink and the edge of its box
// on its outer side (away from what it encloses) and on its inner side. STIX Two Math's delimiters
// keep 0.03em to 0.1em beside their ink, where TeX's fonts keep about twice as much: two
// delimiters side by side (\Bigg( \bigg(, two matrices) read as one heavy stroke, and contents
// touch a parenthesis. A taller stroke asks more room beside it: the outer room grows by 0.02em
// for each em a delimiter stands taller than 1.5em, up to 0.25em. The room is added as padding:
// the glyph keeps its shape and its place in the box.
constexpr int kOuterRoom = 150;
constexpr int kTallestOuterRoom = 250;
constexpr int kInnerRoom = 60;
// An angle bracket's arms slant to their ends, which stand at the contents' top and bottom, where
// a sum's corners or a script reach out: its least inner room is as wide as its outer room.
constexpr int kAngleInnerRoom = kOuterRoom;

bool angle_bracket(std::string_view text) {
  return text == "\xE2\x9F\xA8" || text == "\xE2\x9F\xA9" || text == "\xE2\x9F\xAA" ||
         text == "\xE2\x9F\xAB";  // ⟨ ⟩ ⟪ ⟫
}

int outer_room(double height) {
  const int more = height > 1.5 ? static_cast<int>((height - 1.5) * 20) : 0;
  return std::min(kTallestOuterRoom, kOuterRoom + more);
}

// The brackets that take room beside them where they open or close, in pairs: ( [ { ⌈ ⌊ ⟦ ⟨ ⟪ ⦃ ⦅
// and their mirrors; and the bars | ‖ ∣ ∥. A slash or an arrow has no outer side.
constexpr std::string_view kFencePairs[][2] = {
    {"(", ")"},
    {"[", "]"},
    {"{", "}"},
    {"\xE2\x8C\x88", "\xE2\x8C\x89"},
    {"\xE2\x8C\x8A", "\xE2\x8C\x8B"},
    {"\xE2\x9F\xA6", "\xE2\x9F\xA7"},
    {"\xE2\x9F\xA8", "\xE2\x9F\xA9"},
    {"\xE2\x9F\xAA", "\xE2\x9F\xAB"},
    {"\xE2\xA6\x83", "\xE2\xA6\x84"},
    {"\xE2\xA6\x85", "\xE2\xA6\x86"},
};
constexpr std::string_view kBars[] = {"|", "\xE2\x80\x96", "\xE2\x88\xA3", "\xE2\x88\xA5"};

bool is_fence(std::string_view text) {
  for (const auto& [open, close] : kFencePairs) {
    if (text == open || text == close) return true;
  }
  return std::find(std::begin(kBars), std::end(kBars), text) != std::end(kBars);
}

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

double big_delimiter_height(int level, std::string_view text) {
  const double height = kBigSizes[level];
  const DelimiterSizes* sizes = find_text(kDelimiterSizes, text);
  if (!sizes || sizes->assembly != 0) return height;
  const DelimiterVariant* first = kDelimiterVariants + sizes->first;
  const DelimiterVariant* nearest = std::min_element(
      first, first + sizes->count, [&](const DelimiterVariant& a, const DelimiterVariant& b) {
        return std::abs(a.height - height * 1000) < std::abs(b.height - height * 1000);
      });
  // A shade less than the glyph's height: Chromium draws the first size at least as tall as asked,
  // which rounding would otherwise make the next.
  constexpr int kShade = 5;
  return std::min(height, (nearest->height - kShade) / 1000.0);
}

Facing shape_facing(std::string_view text) {
  for (const auto& [open, close] : kFencePairs) {
    if (text == open) return Facing::kOpening;
    if (text == close) return Facing::kClosing;
  }
  return Facing::kNeither;
}

std::string drawn_box_style(std::string_view text, double height, Facing role, Reach reach) {
  const AssemblyShift* assembly = find_text(kAssemblyShifts, text);
  const bool assembled = assembly && height * 1000 > assembly->tallest;
  int width = 0;  // 0: the box Chromium gives is the glyph's
  // The ink's side bearings of the glyph drawn; where only a lower bound on the height is known,
  // the least of those of every glyph that may be drawn.
  int left = kTallestOuterRoom, right = kTallestOuterRoom;
  if (const DelimiterSizes* sizes = find_text(kDelimiterSizes, text)) {
    const DelimiterVariant* first = kDelimiterVariants + sizes->first;
    const DelimiterVariant* last = first + sizes->count;
    const DelimiterVariant* drawn = std::find_if(
        first, last, [&](const DelimiterVariant& v) { return v.height >= height * 1000; });
    const bool known = reach == Reach::kExact || drawn == last;
    for (const DelimiterVariant* v = drawn; v != (known ? std::min(drawn + 1, last) : last); ++v) {
      left = std::min<int>(left, v->left);
      right = std::min<int>(right, v->right);
    }
    if (sizes->assembly && (drawn == last || !known)) {
      left = std::min<int>(left, sizes->assembly_left);
      right = std::min<int>(right, sizes->assembly_right);
    } else if (drawn == last) {
      // Past the tallest glyph of a delimiter without an assembly, the tallest is drawn.
      left = last[-1].left;
      right = last[-1].right;
    }
    // Below the assembly, a lower bound on the height does not say which size is drawn.
    if (known) {
      width = drawn != last ? drawn->advance : sizes->assembly ? sizes->assembly : last[-1].advance;
      if (width >= sizes->widest) width = 0;
    }
  }
  const Facing side = is_fence(text) ? role : Facing::kNeither;
  const int outer = side == Facing::kOpening ? left : right;
  const int inner = side == Facing::kOpening ? right : left;
  const int pad_outer = side == Facing::kNeither ? 0 : std::max(0, outer_room(height) - outer);
  const int inner_room = angle_bracket(text) ? kAngleInnerRoom : kInnerRoom;
  const int pad_inner = side == Facing::kNeither ? 0 : std::max(0, inner_room - inner);
  const int pad_left = side == Facing::kOpening ? pad_outer : pad_inner;
  const int pad_right = side == Facing::kOpening ? pad_inner : pad_outer;
  if (width == 0 && !assembled && pad_left == 0 && pad_right == 0) return {};
  std::string out = " style=\"";
  auto property = [&](std::string_view name, int thousandths) {
    if (out.size() > 8) out += ';';
    out += name;
    out += ':';
    append_em(out, thousandths);
  };
  // The theme sizes boxes with their padding (border-box).
  if (width != 0) property("width", width + pad_left + pad_right);
  // The box keeps its width: the margins move the glyph and the box together.
  if (assembled) {
    property("margin-left", -assembly->shift);
    property("margin-right", assembly->shift);
  }
  if (pad_left != 0) property("padding-left", pad_left);
  if (pad_right != 0) property("padding-right", pad_right);
  out += '"';
  return out;
}

}  // namespace vorb::mathml
