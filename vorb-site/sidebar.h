#pragma once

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
  std::optional<std::string> href;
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
  std::vector<NavLink> nav;
  std::vector<ResourceLink> resources;
  std::vector<Card> cards;
  std::optional<std::string> description;
  bool show_search = false;
};

// The navigation links of `items`: hidden pages lose their link, groups without any visible page
// disappear, and the node whose path is `current` (and every node above it) is marked.
std::vector<NavLink> build_nav_links(const std::vector<core::NavItem>& items, std::string_view base,
                                     std::optional<std::string_view> current,
                                     const PageFilter& visible);

// The sidebar of `manifest` for the page with path `current` (empty for the root page).
SidebarView build_sidebar(const core::Manifest& manifest, std::string_view base,
                          std::string_view current, const PageFilter& visible);
// The same through the index of the manifest and base URL: no work per page of the project beyond
// the navigation links it shows.
SidebarView build_sidebar(const PageIndex& index, std::string_view current,
                          const PageFilter& visible);

// The first `href` of the subtree of `link` in pre-order, or none.
std::optional<std::string> first_page_url(const NavLink& link);

// The `aside` (the drawer on narrow windows) and its backdrop; the drawer's checkbox is the mobile
// bar's (write_mobile_bar).
void write_project_sidebar(HtmlWriter& w, const SidebarView& sidebar);

// One `li` per link, recursively.
void write_nav_section(HtmlWriter& w, const std::vector<NavLink>& links);

}  // namespace vorb::site
