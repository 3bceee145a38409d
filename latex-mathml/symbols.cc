#include "latex-mathml/symbols.h"

#include <algorithm>
#include <iterator>

namespace vorb::mathml {
namespace {

#include "latex-mathml/symbols_table.inc"

template <std::size_t N>
const Symbol* find_in(const Symbol (&table)[N], std::string_view name) {
  auto it = std::lower_bound(std::begin(table), std::end(table), name,
                             [](const Symbol& s, std::string_view n) { return s.name() < n; });
  if (it != std::end(table) && it->name() == name) return it;
  return nullptr;
}

}  // namespace

const Symbol* math_symbols_begin() { return std::begin(kMathSymbols); }
const Symbol* math_symbols_end() { return std::end(kMathSymbols); }

const Symbol* find_math_symbol(std::string_view name) { return find_in(kMathSymbols, name); }
const Symbol* find_text_symbol(std::string_view name) { return find_in(kTextSymbols, name); }

}  // namespace vorb::mathml
