#include "vorb-base/markup.h"

#include <array>

namespace vorb::base {

namespace {

// Per byte: 0 when it is written as it is, else 1 + its index in kReplacements.
constexpr std::array<unsigned char, 256> kEscapes = [] {
  std::array<unsigned char, 256> table{};
  table['&'] = 1;
  table['<'] = 2;
  table['>'] = 3;
  table['"'] = 4;
  return table;
}();
constexpr std::string_view kReplacements[] = {"&amp;", "&lt;", "&gt;", "&quot;"};

}  // namespace

void append_escaped_markup(std::string& out, std::string_view text, Quotes quotes) {
  // Most texts (titles, URLs) need nothing escaped: one look-up per byte finds the runs to copy.
  const unsigned char last = quotes == Quotes::Escape ? 4 : 3;
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char kind = kEscapes[static_cast<unsigned char>(data[i])];
    if (kind == 0 || kind > last) continue;
    out.append(data + run, i - run);
    out.append(kReplacements[kind - 1]);
    run = i + 1;
  }
  out.append(data + run, size - run);
}

std::string escape_markup(std::string_view text, Quotes quotes) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_escaped_markup(out, text, quotes);
  return out;
}

}  // namespace vorb::base
