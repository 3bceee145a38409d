/*
 * Tests the navigation helpers: titles from file names, href resolution, the automatic directory
 * tree with its ordering, and how configured entries claim pages before the rest are added. Small
 * builders keep the pages and expected items short.
 */
#include "vorb-render/nav.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorb::render {
namespace {

using core::NavItem;
using E = NavEntry;

// Takes the order last so most pages can omit it, though NavPage holds it first.
NavPage page(std::string path, std::string file, std::string title,
             std::optional<double> order = std::nullopt) {
  return NavPage{order, std::move(path), std::move(file), std::move(title)};
}

NavItem leaf(std::string title, std::string path) { return NavItem{title, path, {}}; }
NavItem group(std::string title, std::vector<NavItem> children,
              std::optional<std::string> path = std::nullopt) {
  return NavItem{title, path, children};
}

// In "a--b" each hyphen becomes a blank, giving two. In "ßeta" full Unicode upper-casing turns one
// character into "SS". In "_x_" only the leading underscore is dropped, so the trailing one stays
// as a blank.
TEST(TitleFromFileName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"02-methods", "Methods"},
      {"getting_started", "Getting started"},
      {"2024", "Untitled"},
      {"--", "Untitled"},
      {"a--b", "A  b"},
      {"ßeta", "SSeta"},
      {"methods.qmd", "Methods.qmd"},
      {"_x_", "X "},
      {"", "Untitled"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(title_from_file_name(in), out) << in;
}

TEST(ResolveNavLink, Table) {
  std::vector<NavPage> pages = {page("methods", "methods/index.html", "M"),
                                page("", "index.html", "Home")};
  // Each of these reduces to "methods/index" plus a known ending, hence to the file
  // "methods/index.html".
  for (const char* href : {"./methods/index.qmd", "methods/index.qmd#setup", "/methods/index.html",
                           "././/methods/index.md?x=1", "methods/index.ipynb"}) {
    const NavPage* p = resolve_nav_link(pages, href);
    ASSERT_NE(p, nullptr) << href;
    EXPECT_EQ(p->path, "methods") << href;
  }
  // "methods/" and "methods" have no known ending. The https and mailto links count as outside
  // even though they end in ".html" or ".md". ".QMD" fails the case-sensitive match, and
  // "other.qmd" names no page.
  for (const char* href : {"methods/", "methods", "https://x.org/methods/index.html",
                           "mailto:a@b.c.md", "methods/index.QMD", "other.qmd"}) {
    EXPECT_EQ(resolve_nav_link(pages, href), nullptr) << href;
  }
}

TEST(BuildNav, AutomaticTreeOrder) {
  std::vector<NavPage> pages = {
      page("b", "b.html", "beta"),
      page("Alpha", "Alpha.html", "Alpha"),
      page("alpha", "alpha.html", "alpha"),
      page("two", "two.html", "Two", 2),
      page("one", "one.html", "One", 1),
      page("", "index.html", "Home"),
      page("02-results/x", "02-results/x.html", "X"),
      page("01-intro/y", "01-intro/y.html", "Y"),
      page("a", "a.html", "a page"),
      page("a/z", "a/z.html", "Z"),
      page("m", "m/index.html", "Zeta methods", 0),
      page("m/s", "m/s.html", "S"),
  };
  // The root index comes first, then the ordered leaves One (1) and Two (2), then the rest by
  // lower-cased title. "a page" precedes "alpha" because a blank is a smaller byte. "Alpha"
  // precedes "alpha" because they tie and the stable sort keeps input order. "m" leads the
  // subdirectories by its index's order 0. The others follow by raw name.
  EXPECT_EQ(
      build_nav({}, pages),
      (std::vector<NavItem>{
          leaf("Home", ""), leaf("One", "one"), leaf("Two", "two"), leaf("a page", "a"),
          leaf("Alpha", "Alpha"), leaf("alpha", "alpha"), leaf("beta", "b"),
          group("Zeta methods", {leaf("S", "m/s")}, "m"), group("Intro", {leaf("Y", "01-intro/y")}),
          group("Results", {leaf("X", "02-results/x")}), group("A", {leaf("Z", "a/z")})}));
}

TEST(BuildNav, ConfiguredEntriesFirst) {
  std::vector<NavPage> pages = {page("", "index.html", "Home"),
                                page("m", "m/index.html", "Methods"), page("m/a", "m/a.html", "A"),
                                page("x", "x.html", "X")};
  std::vector<NavEntry> configured = {
      E::page("index.qmd", "Start"),
      E::page("./index.qmd"),  // listed twice: left out
      E::page("https://example.org/x.html"),
      E::page("m/"),
      E::section("Methods", {E::page("x.qmd")}, "m/index.qmd"),
      E::section("Empty", {E::page("nowhere.qmd")}),
      E::section("Leaf", {E::page("x.qmd")}, "m/a.qmd"),
  };
  // "index.qmd" places Home under the title "Start", and "./index.qmd" resolves to the same path
  // and is dropped. The https link and "m/" resolve to nothing. "Methods" takes m and its child x.
  // "Empty" has no page and no resolvable child. "Leaf" takes m/a but keeps no children, since x
  // is used. With every page used, nothing follows.
  EXPECT_EQ(build_nav(configured, pages),
            (std::vector<NavItem>{leaf("Start", ""), group("Methods", {leaf("X", "x")}, "m"),
                                  group("Leaf", {}, "m/a")}));
  // A directory whose index page was configured is a group without a path for its other pages.
  EXPECT_EQ(build_nav({E::page("m/index.qmd")}, pages),
            (std::vector<NavItem>{leaf("Methods", "m"), leaf("Home", ""), leaf("X", "x"),
                                  group("M", {leaf("A", "m/a")})}));
}

TEST(CompareNavEntries, OrderThenLowerCasedTitle) {
  EXPECT_LT(compare_nav_entries(1.0, "z", std::nullopt, "a"), 0);
  EXPECT_GT(compare_nav_entries(std::nullopt, "a", 1.0, "z"), 0);
  EXPECT_LT(compare_nav_entries(1.0, "z", 2.0, "a"), 0);
  EXPECT_LT(compare_nav_entries(NAN, "a", 1.0, "b"), 0);  // NaN falls through to the titles
  // Full lower-casing makes "ÄB" and "äb" equal, so the result is exactly zero.
  EXPECT_EQ(compare_nav_entries(std::nullopt, "ÄB", std::nullopt, "äb"), 0);
  // A title that is a prefix of another sorts first.
  EXPECT_LT(compare_nav_entries(std::nullopt, "ab", std::nullopt, "abc"), 0);
}

}  // namespace
}  // namespace vorb::render
