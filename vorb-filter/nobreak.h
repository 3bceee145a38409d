#pragma once

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// Keeps each inline formula on one line with the text it touches: a browser may break a line on
// either side of a formula, whatever the character there, so a line could start with the comma
// after a formula or end with the bracket before it. Runs once a list's inlines are rewritten.
//
// A formula is an inline formula as the rewrite leaves it (raw MathML, or Pandoc's Math when the
// converter refused it), a group made here, or an emphasis, link or span that holds nothing but
// one. Each formula is wrapped, together with the Str directly before it when that ends with a
// character after which no line may end (an opening bracket or quotation mark, a no-break space)
// and the Str directly after it when that starts with one before which no line may start (closing
// punctuation, a quotation mark or apostrophe, an ellipsis, a hyphen, "%", a no-break space), in a
// Span of the class "vorb-nobreak"; groups that share a Str become one. A quotation that begins or
// ends with a formula is first written out as its marks around its content, as Pandoc writes it to
// HTML, so that its marks can join; the marks are raw HTML, so that the page's plain texts (a
// term's key, a cross-reference's text) stay as they were. The text and its order stay as they
// were.
void group_formulas_with_punctuation(Inlines& inlines);

}  // namespace vorb::filter
