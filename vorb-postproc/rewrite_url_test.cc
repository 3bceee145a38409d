/*
 * Checks rewrite_url case by case against a small fixed link index under the base "/p/demo/",
 * comparing for each URL the answer, the warnings and the pages and assets recorded in the
 * IngestState. A separate test checks that build_link_index lets a later manifest entry for the
 * same page file or asset path replace the earlier one whole.
 */
#include "vorb-postproc/rewrite_url.h"

#include <gtest/gtest.h>

#include <array>

#include "vorb-core/manifest.h"

namespace vorb::postproc {
namespace {

// Its stamp, as the cases expect it, is the first eight characters after "blake3:".
constexpr std::string_view kFigDigest =
    "blake3:0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";

// Page files map to URL paths: "index.html" is the project root (""), and "guide/index.html" is
// "guide". "%FF.png" is an asset whose name holds a literal percent sign, which must come out
// encoded as "%25FF.png".
BuildLinkIndex demo_index() {
  BuildLinkIndex index;
  index.add_page("index.html", "");
  index.add_page("intro.html", "intro");
  index.add_page("notes/a.html", "notes/a");
  index.add_page("guide/index.html", "guide");
  index.add_page("my page.html", "my page");
  index.add_asset("img/fig.png", kFigDigest, 640, 480);
  index.add_asset("fig.png", "blake3:ffffffff00", std::nullopt, std::nullopt);
  index.add_asset("img/my fig.png", "blake3:1234567890", std::nullopt, std::nullopt);
  index.add_asset("%FF.png", "abc", std::nullopt, std::nullopt);
  index.add_asset("notes/results/run.csv", "blake3:cafebabe99", std::nullopt, std::nullopt);
  return index;
}

// An empty `expected` means the attribute is to be removed; `links` and `assets` are listed in the
// order the state iterates them.
struct RewriteCase {
  std::string value;
  UrlKind kind;
  const char* page;
  std::optional<std::string> expected;
  std::vector<std::string> warnings;
  std::vector<std::string> links;
  std::vector<std::string> assets;
};

// Lets gtest show a failing case by its URL value.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.value; }

class RewriteUrlTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteUrlTest, Rewrites) {
  const RewriteCase& c = GetParam();
  const BuildLinkIndex index = demo_index();
  const IngestOptions options{
      .base = "/p/demo/", .page = c.page, .links = index, .frame_hosts = {}};
  IngestState state(options);
  EXPECT_EQ(rewrite_url(state, c.value, c.kind), c.expected) << c.value;
  std::vector<std::string> warnings;
  for (const auto& d : state.warnings) {
    EXPECT_EQ(d.severity, core::Severity::Warning);
    // Warnings from rewrite_url carry no file.
    EXPECT_FALSE(d.file);
    warnings.push_back(d.message);
  }
  EXPECT_EQ(warnings, c.warnings) << c.value;
  EXPECT_EQ(std::vector<std::string>(state.links.begin(), state.links.end()), c.links) << c.value;
  EXPECT_EQ(std::vector<std::string>(state.assets.begin(), state.assets.end()), c.assets)
      << c.value;
}

constexpr UrlKind L = UrlKind::Link;
constexpr UrlKind F = UrlKind::File;
using S = std::vector<std::string>;
// Makes "data:" plus 61 characters; the expected message keeps the first 60 ("data:" and 55 of
// them) and then an ellipsis.
const std::string kLong(61, 'x');

// Traces worth noting: " #goal " comes back with its spaces. From "notes/a.html",
// "../intro.qmd#goal" resolves to the page "intro" and keeps its fragment, and "results/run.csv"
// resolves to the asset "notes/results/run.csv" even as a link. The empty value resolves to the
// page's folder, "/p/demo/notes/", and is reported broken. "./" and "index.html?x=1" reach the
// root page, recorded as "". A missing target keeps its ".qmd" name, and an unfound file name is
// only encoded, a space becoming "%20".
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteUrlTest,
    testing::Values(
        // Left as written, nothing recorded.
        RewriteCase{" #goal ", L, "a.html", " #goal ", {}, {}, {}},
        RewriteCase{"/img/fig.png", F, "a.html", "/img/fig.png", {}, {}, {}},
        RewriteCase{"https://x.example/a?b", L, "a.html", "https://x.example/a?b", {}, {}, {}},
        RewriteCase{
            "data:image/png;base64,AA", F, "a.html", "data:image/png;base64,AA", {}, {}, {}},
        // Pages.
        RewriteCase{
            "../intro.qmd#goal", L, "notes/a.html", "/p/demo/intro#goal", {}, S{"intro"}, {}},
        RewriteCase{"../intro.qmd#goal", F, "notes/a.html", "/p/demo/intro#goal", {}, {}, {}},
        RewriteCase{"intro", L, "a.html", "/p/demo/intro", {}, S{"intro"}, {}},
        RewriteCase{"guide", L, "a.html", "/p/demo/guide", {}, S{"guide"}, {}},
        RewriteCase{"guide/", L, "a.html", "/p/demo/guide", {}, S{"guide"}, {}},
        RewriteCase{"./", L, "a.html", "/p/demo/", {}, S{""}, {}},
        RewriteCase{"index.html?x=1", L, "a.html", "/p/demo/?x=1", {}, S{""}, {}},
        RewriteCase{"",
                    L,
                    "notes/a.html",
                    "/p/demo/notes/",
                    {"broken link target ``: not in the build"},
                    {},
                    {}},
        RewriteCase{"my%20page.qmd", L, "a.html", "/p/demo/my%20page", {}, S{"my page"}, {}},
        // Assets.
        RewriteCase{
            "img/fig.png", F, "a.html", "/p/demo/img/fig.png?v=0a1b2c3d", {}, {}, S{"img/fig.png"}},
        RewriteCase{"fig.png?raw=1#x",
                    F,
                    "a.html",
                    "/p/demo/fig.png?v=ffffffff&raw=1#x",
                    {},
                    {},
                    S{"fig.png"}},
        RewriteCase{"fig.png#x", L, "a.html", "/p/demo/fig.png?v=ffffffff#x", {}, {}, S{"fig.png"}},
        RewriteCase{"img/my%20fig.png",
                    F,
                    "a.html",
                    "/p/demo/img/my%20fig.png?v=12345678",
                    {},
                    {},
                    S{"img/my fig.png"}},
        RewriteCase{"%FF.png", F, "a.html", "/p/demo/%25FF.png?v=abc", {}, {}, S{"%FF.png"}},
        RewriteCase{"results/run.csv",
                    L,
                    "notes/a.html",
                    "/p/demo/notes/results/run.csv?v=cafebabe",
                    {},
                    {},
                    S{"notes/results/run.csv"}},
        // Problems.
        RewriteCase{
            "../../x", L, "notes/a.html", "#", {"`../../x` points outside the project"}, {}, {}},
        RewriteCase{"javascript:alert(1)",
                    L,
                    "a.html",
                    std::nullopt,
                    {"removed unsafe URL `javascript:alert(1)`"},
                    {},
                    {}},
        RewriteCase{"data:" + kLong,
                    L,
                    "a.html",
                    std::nullopt,
                    {"removed unsafe URL `data:" + std::string(55, 'x') + "\u2026`"},
                    {},
                    {}},
        RewriteCase{"missing.qmd#a",
                    L,
                    "n/a.html",
                    "/p/demo/n/missing.qmd#a",
                    {"broken link target `missing.qmd#a`: not in the build"},
                    {},
                    {}},
        RewriteCase{"gone fig.png",
                    F,
                    "a.html",
                    "/p/demo/gone%20fig.png",
                    {"broken file `gone fig.png`: not in the build"},
                    {},
                    {}}));

// Two pages share the file "a.html" and two assets share "x.png"; the index must answer with the
// second of each.
TEST(BuildLinkIndex, LaterEntriesReplaceEarlierOnes) {
  core::Manifest manifest;
  manifest.pages.resize(2);
  manifest.pages[0].file = manifest.pages[1].file = "a.html";
  manifest.pages[0].path = "first";
  manifest.pages[1].path = "second";
  manifest.assets.resize(2);
  manifest.assets[0].path = manifest.assets[1].path = "x.png";
  manifest.assets[0].hash = "blake3:11111111aa";
  manifest.assets[0].width = 1;
  manifest.assets[0].height = 2;
  manifest.assets[1].hash = "blake3:22222222bb";
  manifest.assets[1].height = 5;
  const BuildLinkIndex index = build_link_index(manifest);
  EXPECT_EQ(index.lookup_page("a.html"), "second");
  // Page lookup is case-sensitive.
  EXPECT_EQ(index.lookup_page("A.html"), std::nullopt);
  const auto asset = index.lookup_asset("x.png");
  ASSERT_TRUE(asset);
  // The stored hash is the eight characters after "blake3:", not the whole digest.
  EXPECT_EQ(asset->hash, "22222222");
  // The first entry's width is not carried over: a replaced asset keeps only the later entry's
  // sizes.
  EXPECT_EQ(asset->width, std::nullopt);
  EXPECT_EQ(asset->height, 5u);
  EXPECT_EQ(index.lookup_asset("y.png"), std::nullopt);
}

}  // namespace
}  // namespace vorb::postproc
