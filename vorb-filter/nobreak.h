#pragma once

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// Keeps each inline formula on one line with the text it touches: a browser may break a line on
// either side of a formula, whatever the character there, so a line could start with the comma
// after a formula or end with the bracket before it. Runs once a list's inlines are rewritten.
//
// A formula is an inline formula as the rewrite leaves it (raw MathML, or Pandoc's Math when the
// converter refused it), or an emphasis, link, span or quotation that holds nothing but one. Each
// formula is wrapped, together with the Str directly before it when that ends with a character
// after which no line may end (an opening bracket or quotation mark, a no-break space) and the
// Str directly after it when that starts with one before which no line may start (closing
// punctuation, a quotation mark or apostrophe, an ellipsis, a hyphen, "%", a no-break space),
// in a Span of the class "vorb-nobreak". A quotation of one formula is wrapped alone too, since
// its marks are written around it. Groups that share a Str become one. Nothing else changes: the
// text, its order and every other inline stay as they were.
void group_formulas_with_punctuation(Inlines& inlines);

}  // namespace vorb::filter
