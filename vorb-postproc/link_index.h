#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorb::core {
struct Manifest;
}

namespace vorb::postproc {

// What the ingest pass knows of one build file. `hash` is its eight-character content stamp,
// borrowed from the index that answered.
struct AssetInfo {
  std::string_view hash;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

// The page and asset lookup of one build. Read-only once built, so several passes on different
// threads may share it.
class LinkIndex {
 public:
  virtual ~LinkIndex() = default;
  // The URL path of the page whose file (its path under pages/, with ".html") is exactly `file`.
  // The answer is borrowed from the index.
  virtual std::optional<std::string_view> lookup_page(std::string_view file) const = 0;
  // The asset whose manifest path is exactly `path`.
  virtual std::optional<AssetInfo> lookup_asset(std::string_view path) const = 0;
};

// The link index of a build, holding its own copies of every text.
class BuildLinkIndex final : public LinkIndex {
 public:
  void reserve_pages(std::size_t count) { pages_.reserve(count); }
  void reserve_assets(std::size_t count) { assets_.reserve(count); }
  // A later page or asset with an equal key replaces the earlier one.
  void add_page(std::string_view file, std::string_view path);
  void add_asset(std::string_view path, std::string_view digest, std::optional<std::uint32_t> width,
                 std::optional<std::uint32_t> height);

  std::optional<std::string_view> lookup_page(std::string_view file) const override;
  std::optional<AssetInfo> lookup_asset(std::string_view path) const override;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct StoredAsset {
    std::string hash;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> pages_;
  std::unordered_map<std::string, StoredAsset, Hash, std::equal_to<>> assets_;
};

// The link index of a build: every page's file mapped to its path and every asset's path to its
// stamp and size, in manifest order. The manifest may be dropped afterwards.
BuildLinkIndex build_link_index(const core::Manifest& manifest);

}  // namespace vorb::postproc
