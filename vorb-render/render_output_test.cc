/*
 * Exercises ingest_render_output and normalize_text against real files in a temporary directory,
 * where `src` plays the project copy and `site` the render directory. page() builds each HTML file
 * as the filter would write it, so a case can choose whether its record belongs to this render
 * (kKey) or to some other one. Each test writes files, calls ingest() once and compares the pages,
 * the assets and the collected diagnostics. Where the order of the walk is not the point of a
 * test, the results are sorted first.
 */
#include "vorb-render/render_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "vorb-core/page.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "0123456789abcdef0123456789abcdef";

// Puts the body first, then the record opened by core::page_record_open(key) and closed by
// </script>. Passing any key other than kKey yields a record that ingest must not take as this
// render's.
std::string page(const std::string& record, const std::string& body,
                 const std::string& key = kKey) {
  return "<article class=\"vorb-article\">\n" + body + "\n" + core::page_record_open(key) + record +
         "</script>\n</article>\n";
}

class RenderOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep separate runs and tests out of each other's files.
    // remove_all first clears what a stopped earlier run left behind.
    dir_ = fs::temp_directory_path() /
           ("vorb-render-output-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(root());
    fs::create_directories(site());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path root() const { return dir_ / "src"; }
  fs::path site() const { return dir_ / "site"; }
  // Creates missing parent directories, so callers can name nested paths such as "a/.hidden/b.png"
  // directly.
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // "My Notes" is the project title the root page falls back to. Diagnostics accumulate in
  // diagnostics_ across calls.
  RenderOutput ingest() {
    return ingest_render_output(root(), "My Notes", site(), kKey, diagnostics_);
  }

  fs::path dir_;
  std::vector<core::Diagnostic> diagnostics_;
};

// Support files and sources are skipped only where they stand: "site_libs/app.js" is skipped but
// "docs/site_libs/app.js" is an asset, and "ch_files/libs" is skipped while "ch_files/figure-html"
// is kept. Hidden segments are skipped at any depth. ".HTML" in upper case is not a page.
TEST_F(RenderOutputTest, ClassifiesFilesInSegmentOrder) {
  for (const char* skipped :
       {"site_libs/app.js", "search.json", ".quarto/x.html", "a/.hidden/b.png", ".x.png",
        "ch_files/libs/y.js", "notes.md", "x.qmd", "n.ipynb", "r.Rmd"})
    write(site() / skipped, "x");
  for (const char* asset :
       {"figures/plot.png", "data/table.csv", "LICENSE", "docs/search.json",
        "docs/site_libs/app.js", "ch_files/figure-html/p-1.png", "notes/page.HTML"})
    write(site() / asset, "x");
  // "d.html" and "d/index.html" both serve path `d`. Compared by segment, "d" sorts before
  // "d.html", so the index page is met first and kept. As plain strings, '.' sorts before '/' and
  // "d.html" would have won instead.
  write(site() / "d.html", page("{}", "<p>d</p>"));
  write(site() / "d/index.html", page("{}", "<p>d index</p>"));
  // No record of this render and no source beside it, so it becomes a download asset with a
  // warning.
  write(site() / "plain.html", "<p>no record</p>");

  RenderOutput out = ingest();
  // Assets come back sorted by bytes, which puts upper-case "LICENSE" before the lower-case names.
  EXPECT_EQ(out.assets,
            (std::vector<std::string>{"LICENSE", "ch_files/figure-html/p-1.png", "data/table.csv",
                                      "docs/search.json", "docs/site_libs/app.js",
                                      "figures/plot.png", "notes/page.HTML", "plain.html"}));
  ASSERT_EQ(out.pages.size(), 1u);
  EXPECT_EQ(out.pages[0].entry.file, "d/index.html");
  EXPECT_EQ(out.pages[0].entry.path, "d");
  EXPECT_EQ(diagnostics_,
            (std::vector<core::Diagnostic>{
                core::Diagnostic::warning("no source file found for this page", "d/index.html"),
                core::Diagnostic::warning("no source file found for this page", "d.html"),
                core::Diagnostic::error("another page is also served at `d`", "d.html"),
                core::Diagnostic::warning(
                    "HTML file is not an Vorb page; the hub serves it as a download", "plain.html"),
            }));
}

TEST_F(RenderOutputTest, OnlyThisRendersRecordsMakePages) {
  // A well-formed record that would make a public page titled FORGED if its key were accepted;
  // every case below depends only on the key.
  const std::string forged = R"({"title":"FORGED","access":{"tier":"public"}})";
  // A file without this render's record where a source's page belongs stands in for the page:
  // left out with an error naming both; elsewhere it is a download.
  const struct {
    const char* file;
    std::string html;
    bool has_source;
  } cases[] = {
      {"stale.html", "<p>an old render</p>", true},
      {"forged.html", page(forged, "<p>forged</p>", ""), true},
      {"other-render.html", page(forged, "<p>forged</p>", std::string(32, 'f')), true},
      {"notebook.html", page(forged, "<p>forged</p>", ""), true},
      {"saved.html", page(forged, "<p>saved</p>", ""), false},
      {"sub/plain.html", "<p>plain</p>", false},
      {"unreadable.html", page(R"({"title":1})", "<p>x</p>"), false},
  };
  std::vector<core::Diagnostic> want;
  std::vector<std::string> want_assets;
  for (const auto& c : cases) {
    write(site() / c.file, c.html);
    // Only the "unreadable" case carries kKey, and its title is a number: an error, and the file
    // becomes neither a page nor an asset.
    if (c.html.find(kKey) != std::string::npos) {
      want.push_back(
          core::Diagnostic::error("holds a page record of this build that cannot be read", c.file));
    } else if (c.has_source) {
      // Cuts the five characters of ".html", so "stale.html" gives "stale".
      std::string stem(c.file, std::string_view(c.file).size() - 5);
      // The notebook gets an .ipynb source, so the error must name whichever source
      // find_page_source picked rather than always a .qmd.
      write(root() / (stem + (stem == "notebook" ? ".ipynb" : ".qmd")), "");
      want.push_back(core::Diagnostic::error(
          "is not the page rendered from `" + stem + (stem == "notebook" ? ".ipynb" : ".qmd") +
              "` (it holds no page record of this build); left out, and the page with it",
          c.file));
    } else {
      want.push_back(core::Diagnostic::warning(
          "HTML file is not an Vorb page; the hub serves it as a download", c.file));
      want_assets.push_back(c.file);
    }
  }
  write(root() / "real.qmd", "");
  // Forged JSON written after the article does not replace the page's own record, so the title
  // stays "Real".
  write(site() / "real.html", page(R"({"title":"Real"})", "<p>real</p>") + forged);

  RenderOutput out = ingest();
  ASSERT_EQ(out.pages.size(), 1u);
  EXPECT_EQ(out.pages[0].entry.file, "real.html");
  EXPECT_EQ(out.pages[0].entry.info.title, "Real");
  std::sort(want_assets.begin(), want_assets.end());
  EXPECT_EQ(out.assets, want_assets);
  std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
  std::sort(diagnostics_.begin(), diagnostics_.end(),
            [](const auto& a, const auto& b) { return a.file < b.file; });
  EXPECT_EQ(diagnostics_, want);
}

// The root index takes path "" and the project title, and its includes come from the include
// shortcode in its source. "02-methods" yields the title "Methods", and a chapter index takes its
// directory name; its source is index.md because no index.qmd exists.
TEST_F(RenderOutputTest, PathsSourcesTitlesAndIncludes) {
  write(root() / "index.qmd", "{{< include _intro.qmd >}}");
  write(root() / "chapters/02-methods.qmd", "");
  write(root() / "chapters/index.md", "");
  write(root() / "results.qmd", "");
  write(site() / "index.html", page("{}", "<p>root</p>"));
  write(site() / "chapters/02-methods.html", page("{}", "<p>m</p>"));
  write(site() / "chapters/index.html", page("{}", "<p>c</p>"));
  // The h1 "results" matches the title "Results" under normalize_text, so the heading and its
  // section entry are removed while the newline after it stays.
  write(site() / "results.html",
        page(R"({"title":"Results","sections":[{"id":"r","title":"results","level":1}]})",
             "<h1 id=\"r\">results</h1>\n<p>x</p>"));
  // With no title in the record, the first section supplies it ("Heading A"). That h1 is removed
  // from the body even though it has no id, and one section remains.
  write(
      site() / "untitled.html",
      page(
          R"({"sections":[{"id":"a","title":"Heading A","level":1},{"id":"b","title":"B","level":2}]})",
          "<h1>Heading A</h1><h2 id=\"b\">B</h2>"));

  RenderOutput out = ingest();
  ASSERT_EQ(out.pages.size(), 5u);
  auto find = [&](const std::string& file) -> const RenderedPage& {
    for (const auto& p : out.pages)
      if (p.entry.file == file) return p;
    throw std::runtime_error(file);
  };
  EXPECT_EQ(find("index.html").entry.path, "");
  EXPECT_EQ(find("index.html").entry.info.title, "My Notes");
  EXPECT_EQ(find("index.html").entry.includes, (std::vector<std::string>{"_intro.qmd"}));
  EXPECT_EQ(find("chapters/02-methods.html").entry.info.title, "Methods");
  EXPECT_EQ(find("chapters/index.html").entry.info.title, "Chapters");
  EXPECT_EQ(find("chapters/index.html").entry.source, "chapters/index.md");
  const auto& results = find("results.html");
  EXPECT_EQ(results.body, "\n<p>x</p>");  // the heading goes, the line break stays
  EXPECT_TRUE(results.entry.info.sections.empty());
  const auto& untitled = find("untitled.html");
  EXPECT_EQ(untitled.entry.info.title, "Heading A");
  EXPECT_EQ(untitled.body, "<h2 id=\"b\">B</h2>");
  ASSERT_EQ(untitled.entry.info.sections.size(), 1u);
}

// "../../evil" is refused. Because evil.qmd exists, the error names the source and not the HTML
// file. odd.html has no source, so its no-source warning comes first and then the error naming
// odd.html. Refused pages become neither pages nor assets.
TEST_F(RenderOutputTest, ARecordNamingAnIslandByAPathIsRefused) {
  write(root() / "evil.qmd", "x");
  write(site() / "evil.html",
        page(R"({"title":"E","islands":["datatable","../../evil"]})", "<p/>"));
  write(site() / "fine.html", page(R"({"title":"F","islands":["datatable"]})", "<p/>"));
  write(site() / "odd.html",
        page(R"({"islands":["\u202e)" + std::string(70, 'x') + R"("]})", "<p/>"));
  RenderOutput out = ingest();
  ASSERT_EQ(out.pages.size(), 1u);
  EXPECT_EQ(out.pages[0].entry.file, "fine.html");
  EXPECT_TRUE(out.assets.empty());
  // In the expected message, the 70-character name shows its format character as an escape,
  // followed by 59 x's and an ellipsis.
  const std::string after =
      "`, which the filter never writes (an island name holds no `/`, `\\`, `..`, control or "
      "format character); the page is left out";
  EXPECT_EQ(
      diagnostics_,
      (std::vector<core::Diagnostic>{
          core::Diagnostic::error("the page record names the island `../../evil" + after,
                                  std::string("evil.qmd")),
          core::Diagnostic::warning("no source file found for this page", std::string("fine.html")),
          core::Diagnostic::warning("no source file found for this page", std::string("odd.html")),
          core::Diagnostic::error(
              "the page record names the island `\\u202e" + std::string(59, 'x') + "\u2026" + after,
              std::string("odd.html"))}));
}

// Neither the linked directory's contents nor the linked file is listed; only the real file is.
TEST_F(RenderOutputTest, SymbolicLinksAreNeitherFollowedNorCollected) {
  write(dir_ / "elsewhere/inner.png", "x");
  write(site() / "real.png", "x");
  fs::create_directory_symlink(dir_ / "elsewhere", site() / "linked-dir");
  fs::create_symlink(site() / "real.png", site() / "linked.png");
  RenderOutput out = ingest();
  EXPECT_EQ(out.assets, (std::vector<std::string>{"real.png"}));
}

// A missing render directory yields empty output and no diagnostics, and no exception.
TEST_F(RenderOutputTest, MissingRenderDirectoryYieldsNothing) {
  fs::remove_all(site());
  RenderOutput out = ingest();
  EXPECT_TRUE(out.pages.empty());
  EXPECT_TRUE(out.assets.empty());
  EXPECT_TRUE(diagnostics_.empty());
}

// A page file that is not valid UTF-8 aborts the whole ingest with ChainedError "reading bad.html"
// rather than producing a diagnostic.
TEST_F(RenderOutputTest, UnreadablePageFailsTheIngest) {
  write(site() / "bad.html", std::string("\xff\xfe", 2));
  try {
    ingest();
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.message(), "reading bad.html");
  }
}

// No-break space and tab count as white space, and accented capitals fold too. Punctuation is
// kept, so "Results." stays distinct from "results".
TEST(NormalizeText, FoldsCaseAndWhiteSpace) {
  EXPECT_EQ(normalize_text("  Results\u00a0and\tMORE  "), "results and more");
  EXPECT_EQ(normalize_text("ÉTÉ"), "été");
  EXPECT_NE(normalize_text("Results."), normalize_text("results"));
}

}  // namespace
}  // namespace vorb::render
