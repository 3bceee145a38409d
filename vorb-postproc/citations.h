#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace vorb::postproc {

// The page's bibliography: citation key (the id after "ref-") to the entry's HTML made inline.
using Bibliography = std::unordered_map<std::string, std::string>;

// Scans the text (without parsing it) for <div id="ref-KEY"...> entries, each ending at its own
// closing "</div>" with nested divs counted. An entry that never closes is left out; a later entry
// with the same key replaces an earlier one.
Bibliography collect_bibliography(std::string_view html);

// Gives every <span class="citation" data-cites="..."> with at least one key in the page's
// bibliography a tooltip holding those entries in attribute order (ids "vorb-cite-1", ...). A page
// without bibliography entries comes back unchanged, and so does a page whose pass fails.
std::string apply_citations(std::string_view html);

}  // namespace vorb::postproc
