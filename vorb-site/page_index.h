#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorb-core/manifest.h"

namespace vorb::site {

// The lookups that the views make into one build's pages, made once per manifest and base URL,
// so that a view costs work in proportion to what it shows. Borrows the manifest, which must
// outlive the index and stay unchanged; read-only once built, so threads may share it.
class PageIndex {
 public:
  PageIndex(const core::Manifest& manifest, std::string_view base);
  PageIndex(const PageIndex&) = delete;
  PageIndex& operator=(const PageIndex&) = delete;

  const core::Manifest& manifest() const { return manifest_; }
  std::string_view base() const { return base_; }

  // The first page of the manifest (manifest order) whose path is `path`.
  const core::PageEntry* find(std::string_view path) const;
  // The first page of the manifest whose URL is `href`.
  const core::PageEntry* find_by_url(std::string_view href) const;
  // `page_url(base, path)`; encoded once for the paths of pages and navigation entries.
  std::string url(std::string_view path) const;
  // The URL of a navigation entry of the manifest that has a path, found by the entry itself.
  const std::string& nav_url(const core::NavItem& item) const;
  // The position of the first occurrence of `path` among every path of the navigation tree in
  // pre-order, or none.
  std::optional<std::size_t> nav_position(std::string_view path) const;
  // The pages, in manifest order, whose `links` hold `path`.
  std::span<const core::PageEntry* const> linking(std::string_view path) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <typename T>
  using Map = std::unordered_map<std::string, T, Hash, std::equal_to<>>;

  const core::Manifest& manifest_;
  std::string base_;
  Map<const core::PageEntry*> pages_;
  Map<const core::PageEntry*> pages_by_url_;
  Map<std::string> urls_;
  std::unordered_map<const core::NavItem*, const std::string*> nav_urls_;
  Map<std::size_t> nav_positions_;
  Map<std::vector<const core::PageEntry*>> linking_;
};

}  // namespace vorb::site
