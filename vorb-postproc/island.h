#pragma once

#include <string>
#include <string_view>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/ingest_state.h"

namespace vorb::postproc {

// The island props scripts whose text the pass checks.
inline constexpr std::string_view kIslandPropsSelector =
    ".vorb-island > script[type=\"application/json\"]";

// The attribute with which the pass marks each props script it checks; the island loader reads
// props only from a marked script. The pass removes it wherever a page wrote it.
inline constexpr std::string_view kIslandPropsMark = "data-vorb-props";

// Element handler for kIslandPropsSelector: marks the script as checked.
void mark_island_props(html::Element& element);

// The text handler for kIslandPropsSelector. Collects the script's
// chunks in `island_text`; at the last one it checks the properties: text that is not a JSON object
// becomes "{}" with a warning; string members naming build files are rewritten like file URLs;
// members naming missing data files are reported. The object is written back compact, members
// sorted by name, with "<", ">" and "&" as JSON escapes so the script cannot end early.
void check_island_props(html::TextChunk& chunk, std::string& island_text, IngestState& state);

}  // namespace vorb::postproc
