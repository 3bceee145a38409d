/*
 * Fills and queries two hash maps keyed by owned strings: pages map a page file to its URL path,
 * and assets map a manifest path to a short hash and an optional width and height.
 * build_link_index reserves each map to the manifest's counts, then adds entries in manifest
 * order, so a later duplicate key overwrites an earlier one. Lookups use the transparent Hash and
 * equal_to<> to find by string_view without building a string, and return views into the stored
 * strings.
 */
#include "vorb-postproc/link_index.h"

#include "vorb-core/manifest.h"
#include "vorb-postproc/url_target.h"

namespace vorb::postproc {

void BuildLinkIndex::add_page(std::string_view file, std::string_view path) {
  pages_.insert_or_assign(std::string(file), std::string(path));
}

void BuildLinkIndex::add_asset(std::string_view path, std::string_view digest,
                               std::optional<std::uint32_t> width,
                               std::optional<std::uint32_t> height) {
  assets_.insert_or_assign(std::string(path),
                           StoredAsset{std::string(short_hash(digest)), width, height});
}

std::optional<std::string_view> BuildLinkIndex::lookup_page(std::string_view file) const {
  const auto it = pages_.find(file);
  if (it == pages_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<AssetInfo> BuildLinkIndex::lookup_asset(std::string_view path) const {
  const auto it = assets_.find(path);
  if (it == assets_.end()) return std::nullopt;
  // The hash view points into the map's stored string, so it stays valid only while this entry is
  // neither replaced nor erased.
  return AssetInfo{it->second.hash, it->second.width, it->second.height};
}

BuildLinkIndex build_link_index(const core::Manifest& manifest) {
  BuildLinkIndex index;
  index.reserve_pages(manifest.pages.size());
  for (const core::PageEntry& page : manifest.pages) index.add_page(page.file, page.path);
  index.reserve_assets(manifest.assets.size());
  for (const core::Asset& asset : manifest.assets) {
    index.add_asset(asset.path, asset.hash, asset.width, asset.height);
  }
  return index;
}

}  // namespace vorb::postproc
