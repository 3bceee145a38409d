/*
 * Exposes the generated symbol tables: the math table as an iterable range, and lookups of a
 * control-sequence name in the math or text table through find_by_name, optionally with a
 * precomputed hash.
 */
#include "latex-mathml/symbols.h"

#include <iterator>

#include "latex-mathml/name_index.h"

namespace vorb::mathml {
namespace {

#include "latex-mathml/symbols_table.inc"

}  // namespace

const Symbol* math_symbols_begin() { return std::begin(kMathSymbols); }
const Symbol* math_symbols_end() { return std::end(kMathSymbols); }

const Symbol* find_math_symbol(std::string_view name) { return find_by_name<kMathSymbols>(name); }
const Symbol* find_math_symbol(std::string_view name, std::uint32_t hash) {
  return find_by_name<kMathSymbols>(name, hash);
}
const Symbol* find_text_symbol(std::string_view name) { return find_by_name<kTextSymbols>(name); }

}  // namespace vorb::mathml
