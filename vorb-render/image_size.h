#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorb::render {

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The pixel size from a raster image's header (PNG, JPEG, GIF, BMP, WebP), recognised by its leading
// bytes; none for anything else or a damaged header.
std::optional<ImageSize> raster_image_size(std::string_view bytes);

// The size an SVG declares in the viewBox of its root element, looked for in the first 4096 bytes:
// exactly four numbers separated by blanks or commas, the third and fourth above zero, rounded half
// away from zero and capped at 2^32-1. None otherwise.
std::optional<ImageSize> svg_view_box_size(std::string_view bytes);

}  // namespace vorb::render
