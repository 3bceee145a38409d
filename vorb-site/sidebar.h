#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/manifest.h"
#include "vorb-site/html_writer.h"
#include "vorb-site/links.h"

namespace vorb::site {

// One node of the sidebar navigation; a group has no `href`.
struct NavLink {
  std::string title;
  std::vector<NavLink> children;
  std::optional<std::string_view> href;  // into the PageIndex that the sidebar was built from
  bool current = false;  // the page being shown
  bool open = false;     // current, or holds a current or open node
};

// One project resource: "label: detail", linked when `href` is set.
struct ResourceLink {
  std::string label;
  std::string detail;
  std::optional<std::string> href;
};

// One entry of the landing page's list of pages.
struct Card {
  std::string title;
  std::string href;
  std::optional<std::string> description;
};

// The project sidebar's data, also read by the landing page.
struct SidebarView {
  std::string project;
  std::string title;
  std::string base_url;
  // The navigation links of the manifest: hidden pages lose their link, groups without any
  // visible page disappear, and the node of the current page (and every node above it) is marked.
  std::vector<NavLink> nav;
  std::vector<ResourceLink> resources;
  std::vector<Card> cards;
  std::optional<std::string> description;
  bool show_search = false;
  // The index that `nav`'s links point into, when the view made it itself.
  std::shared_ptr<const PageIndex> own_index;
};

// The sidebar of `manifest` for the page with path `current` (empty for the root page).
SidebarView build_sidebar(const core::Manifest& manifest, std::string_view base,
                          std::string_view current, const PageFilter& visible);
// The same through the index of the manifest and base URL, without the cards, which only the
// landing page shows (landing_cards): no work per page of the project beyond the navigation links
// it shows. The view's links point into `index`, which must outlive it.
SidebarView build_sidebar(const PageIndex& index, std::string_view current,
                          const PageFilter& visible);

// The landing page's cards of the sidebar navigation `nav` built over `index`: one per top-level
// link but the root page's, each to its own page or to the first page below it.
std::vector<Card> landing_cards(const std::vector<NavLink>& nav, const PageIndex& index);

// The first `href` of the subtree of `link` in pre-order, or none.
std::optional<std::string_view> first_page_url(const NavLink& link);

// The `aside` (the drawer on narrow windows) and its backdrop; the drawer's checkbox is the mobile
// bar's (write_mobile_bar).
void write_project_sidebar(HtmlWriter& w, const SidebarView& sidebar);

// One `li` per link, recursively.
void write_nav_section(HtmlWriter& w, const std::vector<NavLink>& links);

}  // namespace vorb::site
