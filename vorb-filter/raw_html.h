#pragma once

#include <string>

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// Makes sure that the page's own raw HTML (raw blocks and inlines of an HTML format anywhere in
// the document: the page, its includes, a notebook's HTML output, a footnote) holds none of the
// texts by which the build finds its way in the rendered page, so that what the build reads back
// is what the post stage wrote:
// - the record's opening tag loses its id (the element stays a JSON data block, which no browser
//   shows), so the record the post stage appends is the page's only one;
// - "<body>" and "</body>", where the build cuts the page's body, are written "<body >" and
//   "</body >" (the same tags to a browser), so a pasted document cuts nothing away;
// - a raw piece that ends with the start of one of these texts has that start's "<" written as
//   "&lt;", since the next piece, or the text Pandoc writes after it, could complete it.
// Raw HTML that holds none of them is left byte for byte.
void neutralize_build_markers(Blocks& blocks);

// The text of one raw HTML piece after the rules above.
std::string neutralize_build_markers(std::string text);

}  // namespace vorb::filter
