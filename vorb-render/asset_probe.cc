#include "vorb-render/asset_probe.h"

#include "vorb-base/digest.h"
#include "vorb-base/fs.h"
#include "vorb-render/image_size.h"

namespace vorb::render {

core::Asset probe_asset(const std::string& relative_path, const std::filesystem::path& file) {
  std::string bytes = base::read_file(file);
  core::Asset asset;
  asset.path = relative_path;
  asset.size = bytes.size();
  asset.hash = base::blake3_digest(bytes);
  bool svg = relative_path.size() >= 4 && relative_path.compare(relative_path.size() - 4, 4, ".svg") == 0;
  if (auto size = svg ? svg_view_box_size(bytes) : raster_image_size(bytes)) {
    asset.width = size->width;
    asset.height = size->height;
  }
  return asset;
}

}  // namespace vorb::render
