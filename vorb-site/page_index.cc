/*
 * Fills the `PageIndex` tables in one pass over the manifest's pages and one pre-order pass over
 * its navigation tree; after that, each query is a single hash lookup. Both passes share `urls_`,
 * so each path is encoded once, and `nav_urls_` points at strings stored there. The transparent
 * `Hash` with `std::equal_to<>` lets `lookup` search by `std::string_view` without building a
 * `std::string`.
 */
#include "vorb-site/page_index.h"

#include <algorithm>
#include <functional>

#include "vorb-site/links.h"

namespace vorb::site {
namespace {

// Pre-order: each item is visited before its children.
void each_nav_item(const std::vector<core::NavItem>& items,
                   const std::function<void(const core::NavItem&)>& visit) {
  for (const core::NavItem& item : items) {
    visit(item);
    each_nav_item(item.children, visit);
  }
}

template <typename Map>
auto* lookup(const Map& map, std::string_view key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

PageIndex::PageIndex(const core::Manifest& manifest, std::string_view base)
    : manifest_(manifest), base_(base) {
  pages_.reserve(manifest.pages.size());
  for (const core::PageEntry& page : manifest.pages) {
    // `emplace` leaves an existing key alone, so for a repeated path the first page in manifest
    // order stays.
    pages_.emplace(page.path, &page);
    auto [url, added] = urls_.try_emplace(page.path);
    if (added) url->second = page_url(base_, page.path);
    // For a repeated path, `url->second` is the existing URL, so a later page is not recorded
    // either.
    pages_by_url_.emplace(url->second, &page);
    for (const std::string& target : page.links) {
      auto& list = linking_[target];
      // Pages arrive in manifest order, so the list is in that order. The `back()` check keeps a
      // target that one page links to several times from listing that page more than once.
      if (list.empty() || list.back() != &page) list.push_back(&page);
    }
  }
  std::size_t position = 0;
  each_nav_item(manifest.nav, [&](const core::NavItem& item) {
    if (!item.path) return;
    // Every item with a path uses up a position, but only the first is stored. For the nav "a,
    // a/b, c, d, a", "a" stays at 0 and its repeat uses up 4.
    nav_positions_.emplace(*item.path, position++);
    auto [url, added] = urls_.try_emplace(*item.path);
    if (added) url->second = page_url(base_, *item.path);
    // `unordered_map` does not move its nodes on insertion or rehash, so this pointer stays valid
    // as `urls_` grows.
    nav_urls_.emplace(&item, &url->second);
  });
}

const core::PageEntry* PageIndex::find(std::string_view path) const {
  auto* page = lookup(pages_, path);
  return page ? *page : nullptr;
}

const core::PageEntry* PageIndex::find_by_url(std::string_view href) const {
  auto* page = lookup(pages_by_url_, href);
  return page ? *page : nullptr;
}

std::string PageIndex::url(std::string_view path) const {
  // Paths that were not indexed are encoded again on every call.
  if (auto* url = lookup(urls_, path)) return *url;
  return page_url(base_, path);
}

const std::string& PageIndex::nav_url(const core::NavItem& item) const {
  // `at` throws `std::out_of_range` for an item without a path or not from this manifest's tree.
  return *nav_urls_.at(&item);
}

std::optional<std::size_t> PageIndex::nav_position(std::string_view path) const {
  if (auto* position = lookup(nav_positions_, path)) return *position;
  return std::nullopt;
}

std::span<const core::PageEntry* const> PageIndex::linking(std::string_view path) const {
  // The span views the vector stored in the map; a path that no page links to gives an empty span.
  if (auto* list = lookup(linking_, path)) return *list;
  return {};
}

}  // namespace vorb::site
