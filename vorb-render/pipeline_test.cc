#include "vorb-render/pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "vorb-base/digest.h"
#include "vorb-base/fs.h"
#include "vorb-core/page.h"
#include "vorb-render/extension.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;

// Renders by writing the given pages into the output directory, or fails with a message that
// names the project copy.
class FakeRenderer : public Renderer {
 public:
  std::map<std::string, std::string> pages;
  bool fail = false;
  int renders = 0;
  std::vector<std::string> last_inputs;
  std::string last_key;

  std::string_view name() const override { return "fake"; }
  std::string version() const override { return "9.9"; }
  std::vector<core::Diagnostic> render(const RenderRequest& request,
                                       const LineCallback& on_line) override {
    ++renders;
    last_inputs = request.inputs;
    on_line("rendering in " + request.project_dir.string());
    fs::create_directories(request.project_dir / "_freeze/index");
    std::ofstream(request.project_dir / "_freeze/index/execute.json") << "{}";
    if (fail) throw base::ChainedError("broke in " + request.project_dir.string() + "/index.qmd");
    // Each page carries the render's key, as the filter writes it.
    const std::string open(core::kPageRecordOpen),
        keyed = core::page_record_open(request.record_key);
    last_key = std::string(request.record_key);
    for (const auto& [file, html] : pages) {
      fs::create_directories((request.output_dir / file).parent_path());
      std::string text = html;
      if (size_t at = text.find(open); at != std::string::npos)
        text.replace(at, open.size(), keyed);
      std::ofstream(request.output_dir / file) << text;
    }
    return {core::Diagnostic::warning("seen in " + request.project_dir.string(), "index.qmd")};
  }
};

std::string page(const std::string& record, const std::string& body) {
  return "<article class=\"vorb-article\">\n" + body +
         "\n<script type=\"application/json\" id=\"vorb-page\">" + record +
         "</script>\n</article>\n";
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorb-pipeline-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    project_ = dir_ / "project";
    fs::create_directories(project_);
    write("_quarto.yml", "project:\n  type: website\n");
    write("vorb.toml", "[project]\nslug = \"demo\"\ntitle = \"Demo\"\n");
    write("index.qmd", "---\ntitle: Home\n---\n");
    write("figure.png", "not really a png");
    options_.copy_dir = dir_ / "work/src";
    options_.render_dir = dir_ / "work/site";
    options_.out_dir = dir_ / "out/build";
    renderer_.pages["index.html"] =
        page(R"({"title":"Home","terms":["nope"]})",
             R"(<p><a href="other.html">x</a><img src="figure.png"></p>)");
    renderer_.pages["figure.png"] = "not really a png";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((project_ / rel).parent_path());
    std::ofstream(project_ / rel) << text;
  }
  BuildOutcome build() {
    return run_build_pipeline(project_, options_, renderer_,
                              [&](std::string_view line) { lines_.emplace_back(line); });
  }

  fs::path dir_, project_;
  BuildOptions options_;
  FakeRenderer renderer_;
  std::vector<std::string> lines_;
};

TEST_F(PipelineTest, BuildsPagesAssetsAndManifest) {
  BuildOutcome outcome = build();
  std::string canonical = fs::canonical(project_).string();
  EXPECT_EQ(lines_, (std::vector<std::string>{"rendering in " + canonical}));

  const auto& m = outcome.manifest;
  EXPECT_EQ(m.project, "demo");
  EXPECT_EQ(m.renderer.name, "fake");
  EXPECT_EQ(m.renderer.version, "9.9");
  EXPECT_EQ(m.renderer.extension, "vorb-html@" + embedded_extension_version());
  ASSERT_EQ(m.pages.size(), 1u);
  EXPECT_EQ(m.pages[0].assets, (std::vector<std::string>{"figure.png"}));
  std::string stored = base::read_file(options_.out_dir / "pages/index.html");
  EXPECT_EQ(m.pages[0].content_hash, base::blake3_digest(stored));
  EXPECT_NE(stored.find("other.html"), std::string::npos)
      << "pages are stored before the ingest rewrite";
  ASSERT_EQ(m.assets.size(), 1u);
  EXPECT_TRUE(fs::exists(options_.out_dir / "manifest.json"));
  EXPECT_TRUE(fs::exists(project_ / "_extensions/vorb/_extension.yml"));

  // The extension warning, the renderer's warning with the copy mapped to the project, the
  // unknown term, then the ingest warnings (broken link, missing alt text) at the page's source.
  std::vector<std::string> messages;
  for (const auto& d : outcome.diagnostics) messages.push_back(*d.file + ": " + d.message);
  ASSERT_EQ(messages.size(), 5u) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages[1], "index.qmd: seen in " + canonical);
  EXPECT_NE(messages[2].find("`nope` is not in glossary.yml"), std::string::npos);
  EXPECT_EQ(messages[3], "index.qmd: broken link target `other.html`: not in the build");
  EXPECT_EQ(messages[4], "index.qmd: image `figure.png` has no alt text");
}

TEST_F(PipelineTest, IncrementalBuildReusesAnUnchangedRender) {
  options_.incremental = true;
  build();
  EXPECT_EQ(renderer_.renders, 1);
  build();
  EXPECT_EQ(renderer_.renders, 1) << "nothing changed: no render";
  EXPECT_TRUE(fs::exists(options_.out_dir / "manifest.json"));
  write("index.qmd", "---\ntitle: Home again\n---\n");
  build();
  EXPECT_EQ(renderer_.renders, 2);
  EXPECT_EQ(renderer_.last_inputs, (std::vector<std::string>{"index.qmd"}));
}

// The pages a build reuses carry the key they were rendered with; every whole render has a new
// one, which neither the build's pages nor its manifest hold.
TEST_F(PipelineTest, EveryWholeRenderHasAKeyOfItsOwn) {
  options_.incremental = true;
  build();
  const std::string first = renderer_.last_key;
  EXPECT_TRUE(core::is_record_key(first)) << first;
  write("index.qmd", "---\ntitle: Home again\n---\n");
  build();
  EXPECT_EQ(renderer_.last_inputs, std::vector<std::string>{"index.qmd"});
  EXPECT_EQ(renderer_.last_key, first);
  // Without the key the pages were rendered with, nothing of the render is reused.
  fs::remove(options_.copy_dir / ".vorb/record-key");
  write("index.qmd", "---\ntitle: Home, a third time\n---\n");
  build();
  EXPECT_EQ(renderer_.last_inputs, std::vector<std::string>{});
  EXPECT_NE(renderer_.last_key, first);
  // Nor with anything but a regular file in its place: a pipe there is never read (the build
  // would wait on it forever), nor a link followed.
  for (const bool pipe : {true, false}) {
    const fs::path key_file = options_.copy_dir / ".vorb/record-key";
    const std::string before = renderer_.last_key;
    fs::remove(key_file);
    if (pipe) {
      ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
    } else {
      base::write_file(project_ / "key", before);
      fs::create_symlink(project_ / "key", key_file);
    }
    write("index.qmd", pipe ? "---\ntitle: Piped\n---\n" : "---\ntitle: Linked\n---\n");
    build();
    EXPECT_EQ(renderer_.last_inputs, std::vector<std::string>{}) << pipe;
    EXPECT_NE(renderer_.last_key, before) << pipe;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key_file))) << pipe;
  }
  const std::string incremental = renderer_.last_key;
  options_.incremental = false;
  BuildOutcome outcome = build();
  EXPECT_NE(renderer_.last_key, incremental);
  EXPECT_EQ(outcome.manifest.pages.size(), 1u);
  for (const char* file : {"pages/index.html", "manifest.json"}) {
    EXPECT_EQ(base::read_file(options_.out_dir / file).find(renderer_.last_key), std::string::npos)
        << file;
  }
}

// The key on record names a whole render that ended well: one that fails (or is stopped) leaves
// none, and the next build renders everything again rather than take what is left for its pages.
TEST_F(PipelineTest, AWholeRenderThatFailsLeavesNoKeyOnRecord) {
  options_.incremental = true;
  build();
  const fs::path key_file = options_.copy_dir / ".vorb/record-key";
  ASSERT_TRUE(fs::exists(key_file));
  fs::remove(key_file);  // the next build renders whole
  renderer_.fail = true;
  EXPECT_THROW(build(), base::ChainedError);
  EXPECT_FALSE(fs::exists(key_file));
  renderer_.fail = false;
  build();
  EXPECT_EQ(renderer_.last_inputs, std::vector<std::string>{});
  EXPECT_EQ(base::read_file(key_file), renderer_.last_key);
}

TEST_F(PipelineTest, FailedRenderRemovesTheRenderDirectoryAndNamesTheProject) {
  renderer_.fail = true;
  try {
    build();
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), "broke in " + fs::canonical(project_).string() + "/index.qmd");
  }
  EXPECT_FALSE(fs::exists(options_.render_dir));
  EXPECT_TRUE(fs::exists(project_ / "_freeze/index/execute.json")) << "freeze files come back";
}

// A partial render that fails keeps the rest of the render: fixing the page renders it alone,
// and until it renders, every later partial render takes it along rather than keep its old page.
TEST_F(PipelineTest, APageWhoseRenderFailedIsRenderedAgainAlone) {
  options_.incremental = true;
  write("other.qmd", "---\ntitle: Other\n---\n");
  renderer_.pages["other.html"] = page(R"({"title":"Other"})", "<p>other</p>");
  build();
  using Paths = std::vector<std::string>;
  EXPECT_EQ(renderer_.last_inputs, Paths{});

  write("other.qmd", "---\ntitle: [broken\n---\n");
  renderer_.fail = true;
  EXPECT_THROW(build(), base::ChainedError);
  EXPECT_EQ(renderer_.last_inputs, Paths{"other.qmd"});
  EXPECT_TRUE(fs::exists(options_.render_dir / "index.html")) << "the rest of the render stays";
  EXPECT_THROW(build(), base::ChainedError) << "a failed page is never taken as rendered";
  EXPECT_EQ(renderer_.last_inputs, Paths{"other.qmd"});
  write("index.qmd", "---\ntitle: Home, changed\n---\n");
  EXPECT_THROW(build(), base::ChainedError);
  EXPECT_EQ(renderer_.last_inputs, (Paths{"index.qmd", "other.qmd"}));

  renderer_.fail = false;
  write("other.qmd", "---\ntitle: Other, fixed\n---\n");
  build();
  EXPECT_EQ(renderer_.last_inputs, (Paths{"index.qmd", "other.qmd"}));
  const int renders = renderer_.renders;
  build();
  EXPECT_EQ(renderer_.renders, renders) << "rendered: nothing left to render";
  write("other.qmd", "---\ntitle: Other, again\n---\n");
  build();
  EXPECT_EQ(renderer_.last_inputs, Paths{"other.qmd"});
}

// A render that fails as a whole leaves nothing to build on: the next render is whole too.
TEST_F(PipelineTest, AFailedWholeRenderIsRenderedWholeAgain) {
  options_.incremental = true;
  renderer_.fail = true;
  EXPECT_THROW(build(), base::ChainedError);
  EXPECT_FALSE(fs::exists(options_.render_dir));
  renderer_.fail = false;
  build();
  EXPECT_EQ(renderer_.last_inputs, std::vector<std::string>{});
}

ino_t inode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// A rebuild links the previous build's copy of an asset the render left as it was, and copies one
// the render rewrote, never writing the previous build's file.
TEST_F(PipelineTest, UnchangedAssetsAreLinkedFromThePreviousBuild) {
  options_.incremental = true;
  options_.out_dir = dir_ / "out/build-1";
  BuildOutcome first = build();
  PreviousBuild after_first(first.out_dir, first.manifest.assets, first.asset_origins);
  options_.previous = &after_first;
  options_.out_dir = dir_ / "out/build-2";
  BuildOutcome second = build();
  EXPECT_EQ(second.manifest.assets, first.manifest.assets);
  EXPECT_EQ(inode(dir_ / "out/build-2/assets/figure.png"),
            inode(dir_ / "out/build-1/assets/figure.png"));
  EXPECT_NE(inode(dir_ / "out/build-2/assets/figure.png"),
            inode(options_.render_dir / "figure.png"));

  PreviousBuild after_second(second.out_dir, second.manifest.assets, second.asset_origins);
  options_.previous = &after_second;
  options_.out_dir = dir_ / "out/build-3";
  write("index.qmd", "---\ntitle: Home again\n---\n");
  renderer_.pages["figure.png"] = "another picture";
  BuildOutcome third = build();
  EXPECT_EQ(base::read_file(dir_ / "out/build-3/assets/figure.png"), "another picture");
  EXPECT_EQ(third.manifest.assets[0].hash, "blake3:" + base::blake3_hex("another picture"));
  EXPECT_EQ(base::read_file(dir_ / "out/build-2/assets/figure.png"), "not really a png");
  const std::string manifest = base::read_file(third.out_dir / "manifest.json");
  EXPECT_EQ(third.written,
            (BuildListing{{"assets/figure.png", {15, third.manifest.assets[0].hash}},
                          {"manifest.json", {manifest.size(), base::blake3_digest(manifest)}},
                          {"pages/index.html",
                           {third.written.at("pages/index.html").size,
                            third.manifest.pages[0].content_hash}}}));
  check_build_folder(third.out_dir, third.written);
}

// Writes `bytes` over the file in place and sets its modification time back, as a renderer that
// copies a file with its time does: only its change time tells that it was written.
void write_keeping_time(const fs::path& file, const std::string& bytes) {
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
  std::ofstream(file, std::ios::binary | std::ios::in) << bytes;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// A rebuild takes the previous build's file of an asset over only when that file is as it was
// hashed and the render's file holds what it was taken from: a write of either that keeps the
// size and the modification time is found by the change time, and the render's file written
// again with the same bytes is still taken over. Removing the previous build keeps the next one
// linking.
TEST_F(PipelineTest, APreviousBuildsFileIsTakenOverOnlyAsItWasHashed) {
  using Change = std::function<void(const fs::path& render, const fs::path& previous)>;
  struct Case {
    std::string what;
    Change change;
    std::string bytes;  // the asset's bytes in the second build
    bool linked;
  };
  const std::string same = "not really a png", other = "not really a gif";
  const Case cases[] = {
      {"nothing changed", [](const fs::path&, const fs::path&) {}, same, true},
      {"the previous build's file written",
       [&](const fs::path&, const fs::path& previous) { write_keeping_time(previous, other); },
       same, false},
      {"the render's file written",
       [&](const fs::path& render, const fs::path&) { write_keeping_time(render, other); }, other,
       false},
      {"the render's file written again as it was",
       [&](const fs::path& render, const fs::path&) { write_keeping_time(render, same); }, same,
       true},
  };
  options_.incremental = true;
  int n = 0;
  for (const Case& c : cases) {
    renderer_.pages["figure.png"] = same;
    write("index.qmd", "---\ntitle: Home " + std::to_string(++n) + "\n---\n");
    options_.previous = nullptr;
    options_.out_dir = dir_ / ("out/first-" + std::to_string(n));
    BuildOutcome first = build();
    // Stamps move by the clock's tick: a change within the tick of the build's own would not show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const fs::path previous_file = first.out_dir / "assets/figure.png";
    c.change(options_.render_dir / "figure.png", previous_file);
    PreviousBuild after_first(first.out_dir, first.manifest.assets, first.asset_origins);
    options_.previous = &after_first;
    options_.out_dir = dir_ / ("out/second-" + std::to_string(n));
    BuildOutcome second = build();
    const fs::path file = second.out_dir / "assets/figure.png";
    EXPECT_EQ(base::read_file(file), c.bytes) << c.what;
    EXPECT_EQ(second.manifest.assets[0].hash, base::blake3_digest(c.bytes)) << c.what;
    EXPECT_EQ(inode(file) == inode(previous_file), c.linked) << c.what;
    if (!c.linked) continue;

    remove_previous_build(first.out_dir, second.out_dir, second.asset_origins);
    EXPECT_FALSE(fs::exists(first.out_dir)) << c.what;
    PreviousBuild after_second(second.out_dir, second.manifest.assets, second.asset_origins);
    options_.previous = &after_second;
    options_.out_dir = dir_ / ("out/third-" + std::to_string(n));
    BuildOutcome third = build();
    EXPECT_EQ(inode(third.out_dir / "assets/figure.png"), inode(file)) << c.what;
  }
}

TEST_F(PipelineTest, KeepsAProjectExtensionOfAnotherVersion) {
  install_extension(project_);
  write("_extensions/vorb/_extension.yml", "title: vorb\nversion: 0.0.9\n");
  BuildOutcome outcome = build();
  EXPECT_EQ(outcome.manifest.renderer.extension, "vorb-html@0.0.9");
  ASSERT_FALSE(outcome.diagnostics.empty());
  EXPECT_EQ(outcome.diagnostics[0].file, "_extensions/vorb");
  EXPECT_EQ(outcome.diagnostics[0].message, "the project has vorb-html 0.0.9, this vorb has " +
                                                embedded_extension_version() +
                                                "; run `vorb sync-extension`");
  EXPECT_EQ(base::read_file(project_ / "_extensions/vorb/_extension.yml"),
            "title: vorb\nversion: 0.0.9\n");
}

TEST_F(PipelineTest, FullRenderClearsTheOldRenderDirectory) {
  fs::create_directories(options_.render_dir / "stale");
  std::ofstream(options_.render_dir / "stale/old.html") << "<p>old</p>";
  BuildOutcome outcome = build();
  EXPECT_FALSE(fs::exists(options_.render_dir / "stale"));
  EXPECT_EQ(outcome.manifest.pages.size(), 1u);
  EXPECT_EQ(outcome.manifest.assets.size(), 1u);
}

// The build directory holds one whole build, old or new: a build that stops after it began writing
// leaves the previous one as it was and nothing beside it.
TEST_F(PipelineTest, AStoppedBuildLeavesThePreviousBuildWhole) {
  build();
  const std::string manifest = base::read_file(options_.out_dir / "manifest.json");
  renderer_.pages.erase("figure.png");
  renderer_.pages["bad\x01name.csv"] = "a,b";
  try {
    build();
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display().rfind("invalid manifest: asset `bad\x01name.csv`: ", 0), 0u)
        << e.display();
  }
  EXPECT_EQ(base::read_file(options_.out_dir / "manifest.json"), manifest);
  EXPECT_TRUE(fs::exists(options_.out_dir / "assets/figure.png"));
  EXPECT_FALSE(fs::exists(options_.out_dir / "assets/bad\x01name.csv"));
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(options_.out_dir.parent_path())) {
    beside.push_back(e.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"build"});

  // A good build replaces it whole: what the new render lacks is gone.
  renderer_.pages.erase("bad\x01name.csv");
  build();
  EXPECT_FALSE(fs::exists(options_.out_dir / "assets/figure.png"));
  EXPECT_TRUE(fs::exists(options_.out_dir / "manifest.json"));
}

// A staged build stays beside the previous one until the caller puts it in place; dropped, it goes
// and the previous one stays.
TEST_F(PipelineTest, StagedBuildWaitsForTheCaller) {
  build();
  const std::string manifest = base::read_file(options_.out_dir / "manifest.json");
  write("index.qmd", "---\ntitle: Home again\n---\n");
  renderer_.pages["index.html"] = page(R"({"title":"Home again"})", "<p>again</p>");
  options_.placement = Placement::Staged;
  {
    BuildOutcome outcome = build();
    ASSERT_TRUE(outcome.staged);
    EXPECT_EQ(outcome.out_dir, options_.out_dir);
    EXPECT_EQ(base::read_file(options_.out_dir / "manifest.json"), manifest);
    EXPECT_NE(base::read_file(outcome.staged->path() / "pages/index.html").find("again"),
              std::string::npos);
  }
  EXPECT_EQ(base::read_file(options_.out_dir / "manifest.json"), manifest);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(options_.out_dir.parent_path())) {
    beside.push_back(e.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"build"});
  BuildOutcome outcome = build();
  outcome.staged->commit();
  EXPECT_NE(base::read_file(options_.out_dir / "pages/index.html").find("again"),
            std::string::npos);
}

TEST_F(PipelineTest, NoPagesLeavesThePreviousBuild) {
  fs::create_directories(options_.out_dir);
  std::ofstream(options_.out_dir / "old") << "x";
  renderer_.pages = {{"data.csv", "a,b"}};
  try {
    build();
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), "the render produced no pages");
  }
  EXPECT_TRUE(fs::exists(options_.out_dir / "old"));
}

TEST_F(PipelineTest, InvalidMathSetupIsAnErrorDiagnosticOnly) {
  write("vorb.toml",
        "[project]\nslug = \"demo\"\ntitle = \"Demo\"\n[math]\nmacros_file = \"missing.tex\"\n");
  BuildOutcome outcome = build();
  bool found = false;
  for (const auto& d : outcome.diagnostics)
    found |= d.severity == core::Severity::Error && d.file == "vorb.toml";
  EXPECT_TRUE(found);
  EXPECT_TRUE(fs::exists(options_.out_dir / "manifest.json"));
}

// A heading whose id the site's own page uses loses it when served: one warning names the page,
// the heading and the id; ids of the build and of authors that merely begin like the site's stay
// quiet.
TEST_F(PipelineTest, WarnsAboutHeadingIdsTheServedPageDrops) {
  renderer_.pages["index.html"] = page(
      R"({"title":"Home","sections":[{"id":"main","title":"Main","level":2},)"
      R"({"id":"vorb-install","title":"Vorb install","level":2},)"
      R"({"id":"vorb-toc","title":"Contents \\alpha","level":3}]})",
      R"(<section id="main"><h2>Main</h2></section><section id="vorb-install"><h2>Vorb install</h2>)"
      R"(</section><section id="vorb-toc"><h3>Contents</h3></section>)");
  BuildOutcome outcome = build();
  std::vector<std::string> messages;
  for (const auto& d : outcome.diagnostics) {
    if (d.message.starts_with("heading ")) messages.push_back(*d.file + ": " + d.message);
  }
  const std::string advice =
      "`, which the site uses for its own page elements, so the served page drops it; give the "
      "heading another id by writing {#an-id} after its text";
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "index.qmd: heading \"Main\" has the id `main" + advice,
                "index.qmd: heading \"Contents \\alpha\" has the id `vorb-toc" + advice}));
}

}  // namespace
}  // namespace vorb::render
