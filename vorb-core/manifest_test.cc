/*
 * Checks validate_manifest message by message with small builders. sound() gives a minimal
 * manifest that passes, and page, asset and nav fill only the fields the rules read. Expected
 * lists are compared whole, so each test also fixes the count and order of messages, and therefore
 * the step order of the validator.
 */
#include "vorb-core/manifest.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

// Only the slug needs setting; every other default already passes the rules.
Manifest sound() {
  Manifest m;
  m.project = "notes";
  return m;
}

PageEntry page(std::string path, std::string file, std::vector<std::string> assets = {}) {
  PageEntry p;
  p.path = std::move(path);
  p.file = std::move(file);
  p.assets = std::move(assets);
  return p;
}

Asset asset(std::string path) {
  Asset a;
  a.path = std::move(path);
  return a;
}

NavItem nav(std::optional<std::string> path, std::vector<NavItem> children = {}) {
  return NavItem{"t", std::move(path), std::move(children)};
}

TEST(ValidateManifest, SoundManifestPasses) {
  EXPECT_TRUE(validate_manifest(sound()).empty());
  Manifest m = sound();
  m.assets = {asset("img/a.png")};
  // The root page has the empty path, and the nav entry "" links to it. The pathless group node
  // only adds its child "methods/x".
  m.pages = {page("", "index.html", {"img/a.png"}), page("methods/x", "methods/x.html")};
  m.nav = {nav(""), nav(std::nullopt, {nav("methods/x")})};
  // The keys differ only in case, so they are not duplicates.
  m.glossary = {GlossaryTerm{"kl", "KL", {}, ""}, GlossaryTerm{"KL", "KL", {}, ""}};
  EXPECT_TRUE(validate_manifest(m).empty());
}

TEST(ValidateManifest, SchemaAndSlug) {
  Manifest m = sound();
  m.schema = 0;
  m.project = "a_b";
  EXPECT_EQ(validate_manifest(m),
            (std::vector<std::string>{"schema 0 is not supported (expected 1)",
                                      "project `a_b` is not a valid slug"}));
  // Each of these slugs is refused on its own: 65 characters, empty, a leading hyphen, a trailing
  // hyphen, upper case, and the last one.
  for (std::string slug : {std::string(65, 'a'), std::string(), std::string("-a"),
                           std::string("a-"), std::string("A"), std::string("\xc3\xa9")}) {
    m = sound();
    m.project = slug;
    EXPECT_EQ(validate_manifest(m),
              std::vector<std::string>{"project `" + slug + "` is not a valid slug"});
  }
}

TEST(ValidateManifest, AssetsAndPages) {
  Manifest m = sound();
  // Three copies of "a.png" give two duplicate messages. "../x.png" and "" each fail the path
  // check.
  m.assets = {asset("a.png"), asset("a.png"), asset("a.png"), asset("../x.png"), asset("")};
  m.pages = {
      page("", "index.html"),
      page("", "other.html"),
      page("../x", "x.html", {"../x.png", "gone.png", "gone.png"}),
      page("up", "up.HTML"),
      page("abs", "/abs.html"),
      page("empty", ""),
      page("dup", "index.html"),
  };
  // The grant problem comes after this page's asset messages, following the loop order inside
  // validate_manifest.
  m.pages[2].info.access.grants.users = {"bad user"};
  EXPECT_EQ(validate_manifest(m), (std::vector<std::string>{
                                      "asset `a.png` is listed twice",
                                      "asset `a.png` is listed twice",
                                      "asset `../x.png`: path contains `..` or `.`",
                                      "asset ``: path is empty",
                                      "page `` is listed twice",
                                      "page `../x`: path contains `..` or `.`",
                                      "page `../x` references missing asset `gone.png`",
                                      "page `../x` references missing asset `gone.png`",
                                      "page `../x`: `bad user` is not a valid GitHub login",
                                      "page file `up.HTML` is not .html",
                                      "page file `/abs.html`: path is absolute",
                                      "page file ``: path is empty",
                                      "page file `index.html` is listed twice",
                                  }));
}

TEST(ValidateManifest, GlossaryAndNavigation) {
  Manifest m = sound();
  m.pages = {page("", "index.html"), page("../bad", "bad.html")};
  m.glossary = {GlossaryTerm{"", "", {}, ""}, GlossaryTerm{"  ", "", {}, ""},
                GlossaryTerm{"k", "", {}, ""}, GlossaryTerm{"k", "", {}, ""}};
  // "b" is linked twice but reported once, and "" matches the root page. "../bad" matches a page
  // path, so navigation accepts it even though the page path itself was refused. Messages come out
  // sorted: a, b, x.
  m.nav = {nav(std::nullopt, {nav("b"), nav("")}), nav("a"), nav("x", {nav("b")}), nav("../bad")};
  auto problems = validate_manifest(m);
  // The first message is the path error for "../bad", dropped so the list holds only glossary and
  // navigation problems.
  problems.erase(problems.begin());  // the refused page path
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "a glossary term has an empty key",
                          "a glossary term has an empty key",
                          "glossary term `k` is listed twice",
                          "navigation links to missing page `a`",
                          "navigation links to missing page `b`",
                          "navigation links to missing page `x`",
                      }));
}

// Schema, assets and navigation fail together, and their messages appear in the validator's step
// order.
TEST(ValidateManifest, ProblemsInStepOrder) {
  Manifest m = sound();
  m.schema = 2;
  m.assets = {asset("a"), asset("a")};
  m.nav = {nav("missing")};
  EXPECT_EQ(validate_manifest(m),
            (std::vector<std::string>{"schema 2 is not supported (expected 1)",
                                      "asset `a` is listed twice",
                                      "navigation links to missing page `missing`"}));
}

TEST(ValidateManifest, ErrorText) {
  EXPECT_EQ(format_manifest_error({"x", "y"}), "invalid manifest: x; y");
  EXPECT_EQ(format_manifest_error({"x"}), "invalid manifest: x");
  EXPECT_EQ(ManifestError({"x", "y"}).display(), "invalid manifest: x; y");
}

TEST(CollectNavPaths, EveryDepthOnce) {
  // "a" sits at two depths but is collected once. The pathless group still contributes its child
  // "c".
  std::vector<NavItem> items = {nav("b", {nav("a"), nav(std::nullopt, {nav("c")})}), nav("a")};
  std::set<std::string_view> paths;
  collect_nav_paths(items, paths);
  EXPECT_EQ(paths, (std::set<std::string_view>{"a", "b", "c"}));
}

}  // namespace
}  // namespace vorb::core
