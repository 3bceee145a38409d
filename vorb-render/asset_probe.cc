#include "vorb-render/asset_probe.h"

#include "vorb-base/digest.h"
#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"
#include "vorb-render/image_size.h"

namespace vorb::render {

namespace {

// How much of an asset's start is kept for reading its pixel size: every header the readers know
// lies well inside it (a JPEG's frame header follows its metadata segments, each under 64 KiB).
constexpr std::size_t kHeadBytes = std::size_t{4} << 20;

}  // namespace

core::Asset probe_asset(const std::string& relative_path, const std::filesystem::path& file) {
  // Streamed: an asset may be far larger than memory allows to hold.
  std::string head;
  base::Blake3Hasher hasher;
  core::Asset asset;
  asset.path = relative_path;
  asset.size = base::read_file_pieces(file, [&](std::string_view piece) {
    base::throw_if_interrupted();  // a large asset takes seconds to hash
    hasher.update(piece);
    if (head.size() < kHeadBytes) head.append(piece.substr(0, kHeadBytes - head.size()));
  });
  asset.hash = "blake3:" + hasher.hex();
  bool svg =
      relative_path.size() >= 4 && relative_path.compare(relative_path.size() - 4, 4, ".svg") == 0;
  if (auto size = svg ? svg_view_box_size(head) : raster_image_size(head)) {
    asset.width = size->width;
    asset.height = size->height;
  }
  return asset;
}

}  // namespace vorb::render
