#pragma once

// CSS selectors as the rewriter matches them against start tags: `*`, type (ASCII
// case-insensitive), `.class`, `#id`, `[a]`, `[a="v"]` (quoted or not), compounds of these, `,`
// lists, and the descendant (blank) and child (`>`) combinators.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html-rewriter/tokenizer.h"

namespace vorb::html {

// A start tag as the matcher sees it: its ASCII lower-cased name and its raw attributes.
struct TagView {
  std::string_view input;
  std::string_view name;
  const std::vector<RawAttribute>* attributes;
  bool html = true;  // HTML namespace: some attribute values compare case-insensitively
};

// One simple-selector test of a compound.
struct Condition {
  enum class Kind : uint8_t { kHas, kEquals, kClass, kId };
  Kind kind;
  std::string name;  // attribute name, lower-cased (kHas, kEquals)
  std::string value;
};

struct Compound {
  std::string type;  // lower-cased; empty for `*` or none
  std::vector<Condition> conditions;
  bool matches(const TagView& tag) const;
  // matches() for a tag already known to have the type.
  bool matches_conditions(const TagView& tag) const;
};

enum class Combinator : uint8_t { kDescendant, kChild };

// Compounds from left to right; combinators[i] joins compounds[i] and compounds[i + 1].
struct ComplexSelector {
  std::vector<Compound> compounds;
  std::vector<Combinator> combinators;
};

// A `,` list of complex selectors.
struct Selector {
  std::vector<ComplexSelector> alternatives;
};

// Parses `text`; throws SelectorError (rewriter.h) naming the problem and its offset.
Selector parse_selector(std::string_view text);

}  // namespace vorb::html
