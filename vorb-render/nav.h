#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/manifest.h"
#include "vorb-render/quarto_nav.h"

namespace vorb::render {

// A page of the build as the navigation sees it.
struct NavPage {
  std::optional<double> order;
  std::string path;   // "" for the root index, "methods", "methods/sampling"
  std::string file;   // under pages/, ending in ".html"
  std::string title;  // the page's title, else its path
};

// The unlisted pages below one directory of pages/.
struct NavDirectory {
  std::optional<NavPage> index;
  std::vector<NavPage> leaves;                      // insertion order
  std::map<std::string, NavDirectory> directories;  // byte order of the names
};

// The project navigation: the configured entries first, in their order, then every page they did
// not place, as a tree by directory, each level sorted by order and title. Entries that cannot be
// placed are left out without a report.
std::vector<core::NavItem> build_nav(const std::vector<NavEntry>& configured,
                                     const std::vector<NavPage>& pages);

// The page an href designates (a source or output file name, "./" and "/" prefixes, "?" and "#"
// parts ignored), or none for outside links and hrefs without a known ending.
const NavPage* resolve_nav_link(const std::vector<NavPage>& pages, std::string_view href);

// The items of configured entries; adds the paths placed to `used`.
std::vector<core::NavItem> configured_nav_items(const std::vector<NavEntry>& entries,
                                                const std::vector<NavPage>& pages,
                                                std::set<std::string>& used);

// The items of one directory: its leaf pages, then its subdirectories, each sorted.
std::vector<core::NavItem> directory_nav_items(const NavDirectory& directory);

core::NavItem page_nav_item(const NavPage& page);

// Orders (order, title) keys: pages with an order first, smaller first; then titles compared after
// full Unicode lower-casing, bytewise. Returns <0, 0 or >0.
int compare_nav_entries(const std::optional<double>& order_a, std::string_view title_a,
                        const std::optional<double>& order_b, std::string_view title_b);

// A display title from a file or directory name: leading digits, "-" and "_" dropped, "-" and "_"
// made blanks, the first character upper-cased; "Untitled" when nothing is left.
std::string title_from_file_name(std::string_view name);


}  // namespace vorb::render
