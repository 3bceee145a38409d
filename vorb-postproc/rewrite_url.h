#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorb-postproc/ingest_state.h"
#include "vorb-postproc/url_target.h"

namespace vorb::postproc {

// Checks one URL value of the page against the build and rewrites it into the project's URL space.
// Fragments, absolute paths and allowed external addresses come back unchanged; a reference that
// climbs above the project becomes "#"; a page reference becomes the page's URL path under the
// base; an asset reference gains its "?v=" stamp; a broken one keeps its normalised, encoded path.
// Warnings, linked pages and used assets go into `state`. No answer means: remove the attribute.
std::optional<std::string> rewrite_url(IngestState& state, std::string_view value, UrlKind kind);

}  // namespace vorb::postproc
