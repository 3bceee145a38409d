/*
 * Builds the project navigation in two passes. First, configured entries are resolved to pages,
 * and each placed path is recorded in a shared set. Then every remaining page is filed into a
 * directory tree by its output file and listed level by level. Each level is sorted with
 * compare_nav_entries: pages with an order come first, and ties and unordered ones fall back to
 * lower-cased titles.
 */
#include "vorb-render/nav.h"

#include <algorithm>
#include <cmath>

#include "vorb-base/unicode.h"

namespace vorb::render {

using core::NavItem;

namespace {

// Walks every "/"-separated component but the last, creating directories on the way through map
// operator[]. For "m/s.html" the page becomes a leaf of root.directories["m"], while
// "m/index.html" becomes that directory's index.
void place(NavDirectory& root, const NavPage& page) {
  NavDirectory* dir = &root;
  std::string_view rest = page.file;
  for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    dir = &dir->directories[std::string(rest.substr(0, slash))];
    rest.remove_prefix(slash + 1);
  }
  if (rest == "index.html") {
    dir->index = page;
  } else {
    dir->leaves.push_back(page);
  }
}

}  // namespace

std::string title_from_file_name(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size() &&
         ((name[start] >= '0' && name[start] <= '9') || name[start] == '-' || name[start] == '_')) {
    ++start;
  }
  // Nothing is left to title when the name is empty or holds only digits, hyphens and underscores,
  // as with "2024" or "--".
  if (start == name.size()) return "Untitled";
  std::string rest(name.substr(start));
  std::replace(rest.begin(), rest.end(), '-', ' ');
  std::replace(rest.begin(), rest.end(), '_', ' ');
  return base::capitalize_first(rest);
}

int compare_nav_entries(const std::optional<double>& order_a, std::string_view title_a,
                        const std::optional<double>& order_b, std::string_view title_b) {
  if (order_a && !order_b) return -1;
  if (order_b && !order_a) return 1;
  // A NaN order still counts as present for the two checks above, but every comparison with NaN is
  // false. So it is skipped here and the titles decide, as do two equal orders.
  if (order_a && order_b && !std::isnan(*order_a) && !std::isnan(*order_b)) {
    if (*order_a < *order_b) return -1;
    if (*order_a > *order_b) return 1;
  }
  return base::to_lower(title_a).compare(base::to_lower(title_b));
}

NavItem page_nav_item(const NavPage& page) { return NavItem{page.title, page.path, {}}; }

const NavPage* resolve_nav_link(const std::vector<NavPage>& pages, std::string_view href) {
  if (href.find("://") != std::string_view::npos || href.starts_with("mailto:")) return nullptr;
  // find gives npos when a character is absent, so min keeps the whole href when neither "?" nor
  // "#" occurs. "methods/index.md?x=1" becomes "methods/index.md".
  href = href.substr(0, std::min(href.find('?'), href.find('#')));
  while (href.starts_with("./")) href.remove_prefix(2);
  while (href.starts_with("/")) href.remove_prefix(1);
  // Only the first matching ending is removed, and the match is case-sensitive. "methods/" or
  // "methods/index.QMD" therefore give none.
  bool matched = false;
  for (std::string_view ending : {".qmd", ".md", ".ipynb", ".Rmd", ".html"}) {
    if (href.ends_with(ending)) {
      href.remove_suffix(ending.size());
      matched = true;
      break;
    }
  }
  if (!matched) return nullptr;
  // Every source ending maps to its ".html" output name, which is then matched exactly against
  // NavPage::file by a linear scan.
  std::string file = std::string(href) + ".html";
  for (const auto& page : pages) {
    if (page.file == file) return &page;
  }
  return nullptr;
}

std::vector<NavItem> configured_nav_items(const std::vector<NavEntry>& entries,
                                          const std::vector<NavPage>& pages,
                                          std::set<std::string>& used) {
  std::vector<NavItem> items;
  for (const auto& entry : entries) {
    const NavPage* page = entry.href ? resolve_nav_link(pages, *entry.href) : nullptr;
    if (entry.kind == NavEntry::Kind::Page) {
      // A page already used, such as one listed twice, is dropped without a report. Each path
      // appears at most once in the configured part.
      if (page == nullptr || used.contains(page->path)) continue;
      used.insert(page->path);
      items.push_back(NavItem{entry.title ? *entry.title : page->title, page->path, {}});
      continue;
    }
    std::optional<std::string> path;
    // A section whose own page is missing or already used can still appear, without a path, if it
    // has children.
    if (page != nullptr && !used.contains(page->path)) {
      used.insert(page->path);
      path = page->path;
    }
    // The section's page is marked used before its children are resolved, and they share the set.
    // A child naming the same page is therefore skipped.
    std::vector<NavItem> children = configured_nav_items(entry.children, pages, used);
    // A section with neither a page nor any placeable child is dropped, like "Empty" in the tests.
    if (!path && children.empty()) continue;
    items.push_back(NavItem{entry.title.value_or(""), std::move(path), std::move(children)});
  }
  return items;
}

std::vector<NavItem> directory_nav_items(const NavDirectory& directory) {
  std::vector<NavItem> items;
  std::vector<const NavPage*> leaves;
  for (const auto& page : directory.leaves) leaves.push_back(&page);
  // stable_sort keeps the order pages were placed in for leaves whose keys compare equal.
  std::stable_sort(leaves.begin(), leaves.end(), [](const NavPage* a, const NavPage* b) {
    return compare_nav_entries(a->order, a->title, b->order, b->title) < 0;
  });
  for (const NavPage* page : leaves) items.push_back(page_nav_item(*page));

  struct Sub {
    const std::string* name;
    const NavDirectory* dir;
    std::optional<double> order;
    std::string_view key;
  };
  std::vector<Sub> subs;
  for (const auto& [name, dir] : directory.directories) {
    // A subdirectory with an index page sorts by that page's order and title. Without one it sorts
    // by its raw name, not by the title shown. "01-intro" sorts before "02-results", and both
    // before "a", although they are shown as "Intro", "Results" and "A".
    subs.push_back(dir.index ? Sub{&name, &dir, dir.index->order, dir.index->title}
                             : Sub{&name, &dir, std::nullopt, name});
  }
  std::stable_sort(subs.begin(), subs.end(), [](const Sub& a, const Sub& b) {
    return compare_nav_entries(a.order, a.key, b.order, b.key) < 0;
  });
  for (const Sub& sub : subs) {
    NavItem item;
    if (sub.dir->index) {
      item.title = sub.dir->index->title;
      item.path = sub.dir->index->path;
    } else {
      item.title = title_from_file_name(*sub.name);
    }
    // The recursion lists the subdirectory's leaves and subdirectories. Its index is not repeated
    // among them, since place stores it apart from the leaves.
    item.children = directory_nav_items(*sub.dir);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<NavItem> build_nav(const std::vector<NavEntry>& configured,
                               const std::vector<NavPage>& pages) {
  std::set<std::string> used;
  std::vector<NavItem> items = configured_nav_items(configured, pages, used);
  NavDirectory root;
  for (const auto& page : pages) {
    if (!used.contains(page.path)) place(root, page);
  }
  // The root index has no enclosing group, so it is listed ahead of the root's leaves and
  // subdirectories.
  if (root.index) items.push_back(page_nav_item(*root.index));
  auto rest = directory_nav_items(root);
  items.insert(items.end(), rest.begin(), rest.end());
  return items;
}

}  // namespace vorb::render
