#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorb-filter/pandoc.h"
#include "vorb-filter/post.h"

namespace vorb::filter {

// Rewrites one inline in place after its children (a numbered-equation Span first): formulas become
// raw MathML (or, when they hold only macro definitions, feed the converter and become empty raw
// inlines; one that does not convert warns and stays Pandoc's Math, which Pandoc then typesets with
// its own converter), "vorb:" links become reference Spans, Quarto cross-reference links give
// their target's text, term Spans become "vorb-term" Spans, and other Span ids are recorded as
// targets.
void rewrite_inline(PostContext& context, Inline& element);

// Rewrites each inline of a list in order (rewrite_inline), then keeps the list's formulas on one
// line with the punctuation that touches them (group_formulas_with_punctuation).
void rewrite_inlines(PostContext& context, Inlines& inlines);

// Whether `math` holds macro definitions and nothing else but white space and comments: the rewrite
// feeds them to the converter and removes the formula.
bool is_macro_definition_block(const Math& math);

// The MathML of `tex`, or none after writing "vorb-filter: could not convert maths `{}`: {}".
std::optional<std::string> convert_math_or_warn(PostContext& context, std::string_view tex,
                                                MathType type);

// Appends `id` to the context's cross-reference ids when its text before the first "-" is "eq" or
// one of the eighteen three-letter target prefixes.
void record_crossref_target(PostContext& context, std::string_view id);

}  // namespace vorb::filter
