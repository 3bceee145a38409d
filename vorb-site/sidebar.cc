/*
 * Turns a project manifest into the sidebar's data and writes the sidebar's HTML. build_sidebar
 * walks the manifest's nav tree through a PageIndex, dropping hidden pages and empty groups and
 * marking the current node and its ancestors. It then lists the repository, MLflow and package
 * resources, and for the landing page it derives one card per top-level link. NavLink hrefs are
 * views into the PageIndex, so the index must outlive the view; the manifest overload keeps its
 * own index alive through `own_index`. write_project_sidebar then renders the drawer, its optional
 * search form, the nested nav as `details` elements and the resources list.
 */
#include "vorb-site/sidebar.h"

#include <algorithm>

#include "vorb-site/components.h"
#include "vorb-site/links.h"

namespace vorb::site {
namespace {

constexpr std::string_view kGithubOrigin = "https://github.com";

constexpr std::string_view kCloseIcon =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M6 6l12 12M18 6L6 18"></path></svg>)";
constexpr std::string_view kSearchButton =
    R"(<button class="vorb-icon-button" type="submit" title="Search" aria-label="Search"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><circle cx="11" cy="11" r="7"></circle><path d="M20 20l-4-4"></path></svg></button>)";

// The repository's page: its owner and name ("owner/name") each encoded as a path segment.
std::string repository_url(std::string_view repo) {
  // Only the first slash splits: for "acme/tool" the result is the origin, then "/acme", then
  // "/tool". Without a slash, substr(0, npos) takes the whole string as the owner, and anything
  // after the first slash is passed on as one segment.
  const std::size_t slash = repo.find('/');
  std::string url = std::string(kGithubOrigin) + "/" + encode_path_segment(repo.substr(0, slash));
  if (slash != std::string_view::npos) url += "/" + encode_path_segment(repo.substr(slash + 1));
  return url;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  // For example {"a", "b"} with ", " gives "a, b"; an empty list gives "".
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

std::optional<Card> card_for(const NavLink& link, const PageIndex& index) {
  std::string_view base = index.base();
  std::optional<std::string_view> href;
  if (link.href) {
    // The link to the root page gets no card, since the landing page is that page.
    if (*link.href == base) return std::nullopt;
    href = link.href;
  } else {
    // A group takes the first page URL found in its children in order; a group with no page
    // anywhere below gets no card.
    for (const NavLink& child : link.children) {
      href = first_page_url(child);
      if (href) break;
    }
    if (!href) return std::nullopt;
  }
  Card card{link.title, std::string(*href), std::nullopt};
  // The description is only filled when the index knows the card's URL as a page.
  if (const core::PageEntry* page = index.find_by_url(card.href))
    card.description = page->info.description;
  return card;
}

void write_nav_link(HtmlWriter& w, const NavLink& link) {
  // Dereferences `href`, so callers only pass links that have one.
  w.tag("a").attr("href", *link.href).attr_if(link.current, "aria-current", "page").open();
  w.text(link.title);
  w.close("a");
}

std::vector<NavLink> nav_links(const std::vector<core::NavItem>& items, const PageIndex& index,
                               std::optional<std::string_view> current, const PageFilter& visible) {
  std::vector<NavLink> links;
  links.reserve(items.size());
  for (const core::NavItem& item : items) {
    // A path that the filter hides keeps the item's children but drops its own link.
    const bool has_visible_path = item.path && visible(*item.path);
    // Children are built first because their emptiness decides whether a pathless or hidden item
    // is kept at all.
    std::vector<NavLink> children = nav_links(item.children, index, current, visible);
    if (!has_visible_path && children.empty()) continue;
    NavLink link;
    link.title = item.title;
    link.current = has_visible_path && current && *current == *item.path;
    // `open` propagates upward: a node is open when it is current or any child is current or open,
    // so every ancestor of the current page is open.
    link.open = link.current || std::any_of(children.begin(), children.end(),
                                            [](const NavLink& c) { return c.current || c.open; });
    if (has_visible_path) link.href = index.nav_url(item);
    link.children = std::move(children);
    links.push_back(std::move(link));
  }
  return links;
}

}  // namespace

SidebarView build_sidebar(const core::Manifest& manifest, std::string_view base,
                          std::string_view current, const PageFilter& visible) {
  // The index is shared so that moving it into `own_index` keeps the same object alive and the
  // links built from it stay valid.
  auto index = std::make_shared<const PageIndex>(manifest, base);
  SidebarView view = build_sidebar(*index, current, visible);
  // Cards are only built here; the index overload leaves them empty for pages other than the
  // landing page.
  view.cards = landing_cards(view.nav, *index);
  view.own_index = std::move(index);
  return view;
}

std::vector<Card> landing_cards(const std::vector<NavLink>& nav, const PageIndex& index) {
  std::vector<Card> cards;
  for (const NavLink& link : nav) {
    if (auto card = card_for(link, index)) cards.push_back(std::move(*card));
  }
  return cards;
}

SidebarView build_sidebar(const PageIndex& index, std::string_view current,
                          const PageFilter& visible) {
  const core::Manifest& manifest = index.manifest();
  SidebarView view;
  view.project = manifest.project;
  view.title = manifest.title;
  view.base_url = std::string(index.base());
  view.nav = nav_links(manifest.nav, index, current, visible);
  const core::Resources& resources = manifest.resources;
  // Resources keep a fixed order of Repository, MLflow, Packages, each only when the manifest has
  // it; only the repository gets a link.
  if (resources.repo) {
    view.resources.push_back({"Repository", *resources.repo, repository_url(*resources.repo)});
  }
  if (!resources.mlflow_experiments.empty()) {
    view.resources.push_back({"MLflow", join(resources.mlflow_experiments, ", "), std::nullopt});
  }
  if (!resources.packages.empty()) {
    view.resources.push_back({"Packages", join(resources.packages, ", "), std::nullopt});
  }
  view.description = manifest.description;
  // The search form in write_project_sidebar is therefore never written for views built here.
  view.show_search = false;
  return view;
}

std::optional<std::string_view> first_page_url(const NavLink& link) {
  // Pre-order: a node's own page wins over any page below it.
  if (link.href) return link.href;
  for (const NavLink& child : link.children) {
    if (auto href = first_page_url(child)) return href;
  }
  return std::nullopt;
}

void write_nav_section(HtmlWriter& w, const std::vector<NavLink>& links) {
  for (const NavLink& link : links) {
    w.tag("li").open();
    if (link.children.empty()) {
      // A node without children always has a page: the sidebar drops empty groups.
      if (link.href) {
        write_nav_link(w, link);
      } else {
        // A leaf without a page writes the marker in place of a link.
        w.marker();
      }
      w.close("li");
      continue;
    }
    // A branch with a page of its own: the link stands before the details, whose summary is only
    // the toggle (a link inside a summary would be a control inside a control).
    if (link.href) write_nav_link(w, link);
    // Nodes on the path to the current page start expanded.
    w.raw(link.open ? "<details open>" : "<details>");
    if (link.href) {
      // When the page link already stands before the details, the summary has no visible text, so
      // the label names it for assistive technology.
      w.tag("summary").attr("aria-label", "Pages under " + link.title).open();
    } else {
      w.tag("summary").open();
      w.tag("span").cls("vorb-nav-section").open();
      w.text(link.title);
      w.close("span");
    }
    w.close("summary");
    w.tag("ul").open();
    write_nav_section(w, link.children);
    // The marker ends each nested list after its items, as at the top level.
    w.marker();
    w.close("ul");
    w.close("details");
    w.close("li");
  }
}

void write_project_sidebar(HtmlWriter& w, const SidebarView& sidebar) {
  // The drawer's checkbox is written by the mobile bar, inside the main landmark, beside the
  // button that shows its state.
  w.tag("aside").attr("id", "vorb-sidebar").attr("aria-label", "Project").cls("vorb-sidebar").open();
  w.tag("div").cls("vorb-drawer-close").open();
  w.tag("label")
      .attr("for", "vorb-nav-toggle")
      .attr("title", "Close")
      .attr("aria-hidden", "true")
      .cls("vorb-icon-button")
      .open();
  w.raw(kCloseIcon);
  w.close("label");
  w.close("div");
  w.tag("a").attr("href", sidebar.base_url).cls("vorb-sidebar-title").open();
  w.text(sidebar.title);
  w.close("a");
  if (sidebar.show_search) {
    w.tag("form")
        .attr("role", "search")
        .attr("method", "get")
        .attr("action", "/search")
        .attr("data-vorb-search", "")
        .attr("data-project", sidebar.project)
        .attr("data-project-title", sidebar.title)
        .cls("vorb-search-form")
        .open();
    // The hidden field sends the project with the query, so the search stays within this project.
    w.tag("input")
        .attr("type", "hidden")
        .attr("name", "project")
        .attr("value", sidebar.project)
        .void_element();
    w.raw(
        R"(<input type="search" name="q" placeholder="Search this project" aria-label="Search this project" autocomplete="off">)");
    w.raw(kSearchButton);
    w.close("form");
  } else {
    w.marker();
  }
  w.tag("nav").attr("aria-label", sidebar.title + " pages").open();
  w.tag("ul").cls("vorb-nav").open();
  write_nav_section(w, sidebar.nav);
  w.marker();
  w.close("ul");
  w.close("nav");
  // With no resources the section is replaced by one marker.
  if (sidebar.resources.empty()) {
    w.marker();
  } else {
    w.tag("section").attr("aria-label", "Resources").cls("vorb-resources").open();
    w.raw("<h2>Resources</h2>");
    w.tag("ul").open();
    write_resource_items(w, sidebar.resources);
    w.marker();
    w.close("ul");
    w.close("section");
  }
  w.close("aside");
  // The backdrop is a second label for the drawer's checkbox, so a click outside the drawer closes
  // it.
  w.tag("label")
      .attr("for", "vorb-nav-toggle")
      .attr("aria-hidden", "true")
      .cls("vorb-backdrop")
      .empty();
}

}  // namespace vorb::site
