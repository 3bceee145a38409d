#pragma once

#include <vector>

#include "vorb-core/diagnostic.h"
#include "vorb-core/manifest.h"

namespace vorb::cli {

// Warnings for the `vorb:` links of the build's pages that name this very project but a page it
// lacks, or an anchor that is neither a section nor a cross-reference id of that page. Links into
// other projects are left to the hub. Each warning carries the linking page's source.
std::vector<core::Diagnostic> check_links(const core::Manifest& manifest);

}  // namespace vorb::cli
