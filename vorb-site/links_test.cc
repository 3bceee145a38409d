/*
 * Table-driven tests of segment encoding, URL joining, link resolution against a small manifest,
 * pre-order navigation collection, and `first_page_url` from the sidebar. The `page` helper builds
 * entries that have only a path and an optional title.
 */
#include "vorb-site/links.h"

#include <gtest/gtest.h>

#include <utility>

#include "vorb-site/sidebar.h"

namespace vorb::site {
namespace {

// All other fields of the entry keep their defaults.
core::PageEntry page(std::string path, std::optional<std::string> title) {
  core::PageEntry p;
  p.path = std::move(path);
  p.info.title = std::move(title);
  return p;
}

// The cases cover a space, a two-byte UTF-8 letter, the slash, the four kept characters, reserved
// punctuation, and "%" itself.
TEST(EncodePathSegment, KeepsUnreservedAndEncodesEveryOtherByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"a b", "a%20b"},     {"\xC3\xA9", "%C3%A9"}, {"x/y", "x%2Fy"},     {"~.-_", "~.-_"},
      {"+=:", "%2B%3D%3A"}, {"%#?", "%25%23%3F"},   {"AZaz09", "AZaz09"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encode_path_segment(in), out) << in;
}

// An empty path gives the base unchanged, and repeated or edge slashes are dropped. "#" inside a
// path is encoded as "%23" because `page_url` has no notion of fragments.
TEST(PageUrl, JoinsNonEmptySegmentsAfterTheBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/p/demo/"},
      {"methods/sampling", "/p/demo/methods/sampling"},
      {"/a//b/", "/p/demo/a/b"},
      {"notes/2024 plan#1", "/p/demo/notes/2024%20plan%231"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(page_url("/p/demo/", path), url) << path;
}

TEST(ResolvePageLink, LabelsPagesSectionsAndCrossReferences) {
  core::Manifest manifest;
  core::PageEntry methods = page("methods", "Methods");
  // The last field of each section is its optional number, which only "fit" has. "plain" shows an
  // unnumbered label.
  methods.info.sections = {{"intro", "Intro", 2, std::nullopt},
                           {"fit", "Fitting", 2, "2.1"},
                           {"plain", "Plain", 3, std::nullopt}};
  // "fig-empty" has empty text, so linking to it adds nothing to the label.
  methods.info.crossrefs = {{"fig-empty", "fig", ""}, {"fig-a", "fig", "Figure 1"}};
  manifest.pages = {page("", "Home"), methods, page("untitled", std::nullopt)};

  struct Case {
    const char* target;
    const char* label;
    const char* href;
  };
  // "methods/#fit" shows the fragment being split off before the slash is stripped. "methods#"
  // shows that an empty fragment drops the "#". "methods#nothing" keeps an unmatched fragment in
  // the href.
  const Case cases[] = {
      {"methods", "Methods", "/p/demo/methods"},
      {"methods/", "Methods", "/p/demo/methods"},
      {"methods/#fit", "Methods \u203A 2.1 Fitting", "/p/demo/methods#fit"},
      {"methods#", "Methods", "/p/demo/methods"},
      {"methods#plain", "Methods \u203A Plain", "/p/demo/methods#plain"},
      {"methods#fig-a", "Methods \u203A Figure 1", "/p/demo/methods#fig-a"},
      {"methods#fig-empty", "Methods", "/p/demo/methods#fig-empty"},
      {"methods#nothing", "Methods", "/p/demo/methods#nothing"},
      {"", "Home", "/p/demo/"},
      {"untitled", "untitled", "/p/demo/untitled"},
  };
  for (const Case& c : cases) {
    const auto link = resolve_page_link(manifest, "/p/demo/", c.target);
    ASSERT_TRUE(link) << c.target;
    EXPECT_EQ(*link, (LinkTarget{c.label, c.href})) << c.target;
  }
  // The leading slash is not stripped, and "methods/x" names no page, so all three resolve to
  // nothing.
  for (const char* missing : {"/methods", "nope", "methods/x"}) {
    EXPECT_FALSE(resolve_page_link(manifest, "/p/demo/", missing)) << missing;
  }
}

// "hidden" is rejected while its child "d" is kept. "a" appears twice, and the group with no path
// contributes only its child "c".
TEST(CollectNavEntries, PreOrderOfAcceptedPagesWithRepeats) {
  const std::vector<core::NavItem> nav = {
      {"A", "a", {{"B", "a/b", {}}, {"Group", std::nullopt, {{"C", "c", {}}}}}},
      {"Hidden", "hidden", {{"D", "d", {}}}},
      {"A again", "a", {}},
  };
  const auto entries =
      collect_nav_entries(nav, [](std::string_view path) { return path != "hidden"; });
  EXPECT_EQ(entries, (std::vector<std::string_view>{"a", "a/b", "c", "d", "a"}));
}

// A group's first href can come from a nested child. An empty-string href still counts, and a
// subtree with no href gives none.
TEST(FirstPageUrl, TakesTheFirstHrefOfTheSubtree) {
  NavLink empty_group{"Empty", {}, std::nullopt};
  NavLink group{"G", {empty_group, {"P", {}, "/p/x/p"}, {"Q", {}, "/p/x/q"}}, std::nullopt};
  EXPECT_EQ(first_page_url(group), "/p/x/p");
  EXPECT_EQ(first_page_url(NavLink{"Self", {}, ""}), "");
  EXPECT_EQ(first_page_url(empty_group), std::nullopt);
}

}  // namespace
}  // namespace vorb::site
