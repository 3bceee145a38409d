#pragma once

#include <string>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/ingest_state.h"

namespace vorb::postproc {

// The text handler for ".vorb-island > script[type="application/json"]". Collects the script's
// chunks in `island_text`; at the last one it checks the properties: text that is not a JSON object
// becomes "{}" with a warning; string members naming build files are rewritten like file URLs;
// members naming missing data files are reported. The object is written back compact, members
// sorted by name, with "<", ">" and "&" as JSON escapes so the script cannot end early.
void check_island_props(html::TextChunk& chunk, std::string& island_text, IngestState& state);

}  // namespace vorb::postproc
