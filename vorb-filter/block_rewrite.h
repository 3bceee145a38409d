#pragma once

#include "vorb-filter/pandoc.h"
#include "vorb-filter/post.h"

namespace vorb::filter {

// Rewrites a block list in place, children before parents: every block through rewrite_block, then
// paragraphs emptied by macro definitions are removed, then each Div with the class "margin-aside"
// or "column-margin" is replaced by its blocks between raw <aside class="vorb-aside"> and </aside>.
void rewrite_blocks(PostContext& context, Blocks& blocks);

// Rewrites one block after its children: a Header with an id adds a section record (its title the
// heading's text as written, formulas as their TeX source); a Div becomes
// an alert (class "vorb-callout"), a glossary section (class "glossary") or an island (class
// "island"), or else has its id recorded as a cross-reference target.
void rewrite_block(PostContext& context, Block& block);

}  // namespace vorb::filter
