#pragma once

#include <cstdint>
#include <string_view>

namespace vorb::mathml {

enum class SymbolKind : unsigned char {
  kIdent,     // <mi>
  kUpright,   // <mi mathvariant="normal">
  kOrd,       // <mo> without operator spacing
  kBin,       // binary operator
  kRel,       // relation
  kLargeOp,   // large operator taking limits (\sum)
  kIntegral,  // large operator taking scripts beside it (\int)
  kOpen,      // opening delimiter
  kClose,     // closing delimiter
  kFence,     // delimiter that neither opens nor closes (|)
  kPunct,     // punctuation
  kColon,     // \colon: a colon with amsmath's kerns beside it, in every style
  kText,      // text-mode character
};

// The texts are held in the entry rather than pointed to, so that the tables need no relocation
// when the program starts.
struct Symbol {
  char name_text[24];  // control sequence without the backslash
  char text_text[12];  // UTF-8 characters it stands for
  SymbolKind kind;
  constexpr std::string_view name() const { return name_text; }
  constexpr std::string_view text() const { return text_text; }
};

// Every math-mode symbol, sorted by name.
const Symbol* math_symbols_begin();
const Symbol* math_symbols_end();

// The symbol of a math-mode control sequence, or nullptr; HASH, where given, is name_hash(name).
const Symbol* find_math_symbol(std::string_view name);
const Symbol* find_math_symbol(std::string_view name, std::uint32_t hash);
// The symbol of a text-mode control sequence, or nullptr.
const Symbol* find_text_symbol(std::string_view name);

}  // namespace vorb::mathml
