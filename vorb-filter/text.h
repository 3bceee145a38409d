#pragma once

#include <string>
#include <string_view>

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// What a Quoted inline gives besides its content: nothing, or the curly quotation marks that
// Pandoc's plain writer puts around it (metadata keeps what its author wrote).
enum class QuoteMarks { kNone, kCurly };

// Appends the readable text of `inlines` to `out`: Str, Code and Math (its TeX source) give their
// text, Space and both breaks one blank, styled inlines, Quoted (with `quotes` around it), Cite
// (its content only), Link and Span their content, Image its description; RawInline and Note
// nothing. Nothing is trimmed or collapsed.
void inline_plain_text(std::string& out, const Inlines& inlines,
                       QuoteMarks quotes = QuoteMarks::kNone);
void inline_plain_text(std::string& out, const Inline& element,
                       QuoteMarks quotes = QuoteMarks::kNone);

// The readable text of `blocks`: Plain, Para and Header give their inlines' text, BlockQuote and
// Div their own blocks' text; each block that added text is followed by a line feed; other blocks
// are skipped. Trailing Unicode white space is removed, leading white space stays.
std::string blocks_plain_text(const Blocks& blocks, QuoteMarks quotes = QuoteMarks::kNone);


}  // namespace vorb::filter
