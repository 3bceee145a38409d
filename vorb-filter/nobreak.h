#pragma once

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// Keeps each inline formula on one line with the punctuation it touches: a browser may break a line
// on either side of a formula, whatever the character there, so a line could start with the comma
// after a formula or end with the bracket before it. Runs once a list's inlines are rewritten.
//
// A formula is an inline formula as the rewrite leaves it (raw MathML, or Pandoc's Math when the
// converter refused it), a group made here, or an emphasis, link or span that holds nothing but
// one. Each formula is wrapped in a Span of the class "vorb-nobreak" together with the text a line
// may not be broken from it at (base::punctuation_before_formula and punctuation_after_formula):
// the end of the text directly before it (an opening bracket or quotation mark, a no-break space,
// and a letter joined to them) and the start of the text directly after it (closing punctuation,
// a quotation mark or apostrophe, an ellipsis, a hyphen, "%", and a letter joined to them), over
// as many pieces of text as are bound whole. A Str is split there; Japanese or Chinese text, which
// Pandoc reads as one Str, keeps its kana and ideographs outside the group and wraps between them
// as before. Two formulas whose Str between them is bound to both are one group. A quotation that
// begins or ends with a formula is first written out as its marks around its content, as Pandoc
// writes it to HTML, so that its marks can join; the marks are raw HTML, so that the page's plain
// texts (a term's key, a cross-reference's text) stay as they were. The text and its order stay as
// they were. The theme shows a group as one inline block, at whose edges a line may break: what
// no line may break from the punctuation is therefore inside it.
void group_formulas_with_punctuation(Inlines& inlines);

}  // namespace vorb::filter
