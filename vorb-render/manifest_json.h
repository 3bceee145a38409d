#pragma once

#include <string>

#include "vorb-core/manifest.h"

namespace vorb::render {

// The bytes of manifest.json: members in their fixed order, optional members left out when absent
// or empty as the format says, two-blank indentation, no line break after the final "}". Performs
// no validation and no file access; never fails.
std::string write_manifest_json(const core::Manifest& manifest);

}  // namespace vorb::render
