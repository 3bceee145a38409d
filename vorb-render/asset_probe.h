#pragma once

#include <filesystem>
#include <string>

#include "vorb-core/manifest.h"

namespace vorb::render {

// Measures a copied asset: its size, its content digest and, for images, its pixel size (".svg"
// names from the root element's viewBox, anything else from the raster header). Throws ChainedError
// with the system's error when the file cannot be read, Interrupted when an interrupt arrives.
core::Asset probe_asset(const std::string& relative_path, const std::filesystem::path& file);

}  // namespace vorb::render
