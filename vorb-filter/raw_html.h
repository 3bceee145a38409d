#pragma once

#include <string>

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// Makes sure that the page's own raw HTML (raw blocks and inlines of an HTML format anywhere in
// the document: the page, its includes, a notebook's HTML output, a footnote) holds none of the
// texts by which the build finds its way in the rendered page, so that what the build reads back
// is what the post stage wrote:
// - every `id` attribute naming the page record loses it, however the markup spells it
//   (character references, case, quotes or none), in every tag a browser could read from the
//   piece (a record-shaped script stays a JSON data block, which no browser shows), so the record
//   the post stage appends is the only element of the page with that id;
// - "<body>" and "</body>", where the build cuts the page's body, are written "<body >" and
//   "</body >" (the same tags to a browser), so a pasted document cuts nothing away;
// - a tag that a raw piece leaves open at its end, a "<" or "</" at its very end, and a start of
//   "</body>" there have their "<" written as "&lt;", since the next piece, or the text Pandoc
//   writes after it, could complete them.
// Raw HTML that holds none of them is left byte for byte.
void neutralize_build_markers(Blocks& blocks);

// The text of one raw HTML piece after the rules above.
std::string neutralize_build_markers(std::string text);

}  // namespace vorb::filter
