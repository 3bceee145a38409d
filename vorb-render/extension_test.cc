/*
 * Tests the embedded vorb-html extension: its four files and their CR LF endings, version parsing
 * over a table of manifest texts, installation into a scratch project that keeps unrelated files,
 * the symlinked _extensions case, the warnings ensure_project_extension appends, and the context
 * on an install failure.
 */
#include "vorb-render/extension.h"

#include <gtest/gtest.h>

#include "vorb-base/fs.h"

#include <filesystem>

#include "vorb-base/error.h"
#include "vorb-render/test_support.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

TEST(ExtensionFiles, EveryLineEndsInCrLf) {
  const auto& files = embedded_extension_files();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].name, "_extension.yml");
  EXPECT_EQ(files[1].name, "article.html");
  EXPECT_EQ(files[1].contents, "<article class=\"vorb-article\">\r\n$body$\r\n</article>\r\n");
  // 52 bytes: 30 for the opening tag, 6 for $body$, 10 for the closing tag and 2 for each of three
  // CR LF.
  EXPECT_EQ(files[1].contents.size(), 52u);
  // LF counts per file in embedded order; the manifest's 18 lines include the comment line, which
  // is one line split over two source literals.
  const std::size_t lines[] = {18, 3, 4, 4};
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string_view text = files[i].contents;
    EXPECT_TRUE(text.ends_with("\r\n")) << files[i].name;
    std::size_t lf = 0;
    // Each LF must follow a CR, so a bare LF anywhere fails with its offset.
    for (std::size_t p = 0; p < text.size(); ++p) {
      if (text[p] == '\n') {
        ++lf;
        EXPECT_EQ(text[p - 1], '\r') << files[i].name << " at " << p;
      }
    }
    EXPECT_EQ(lf, lines[i]) << files[i].name;
  }
  EXPECT_NE(files[2].contents.find("{\"filter\", \"pre\", FORMAT}"), std::string::npos);
  EXPECT_NE(files[3].contents.find("{\"filter\", \"post\", FORMAT}"), std::string::npos);
  EXPECT_EQ(embedded_extension_version(), "0.1.1");
}

TEST(ExtensionVersionOf, Table) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
  };
  // Shows the parser's limits: a trailing # comment stays in the value, an indented or capitalised
  // key is not found, an empty value is an empty string rather than none, and the first of two
  // version lines wins.
  const Case cases[] = {
      {"version: \"0.2.0\"\n", "0.2.0"},
      {"version: '0.2.0'", "0.2.0"},
      {"version:0.2.0", "0.2.0"},
      {"version: \"0.2.0\" # note", "0.2.0\" # note"},
      {"  version: 0.2.0", std::nullopt},
      {"Version: 0.2.0", std::nullopt},
      {"version:", ""},
      {"title: x\r\nversion: 1.0\r\nversion: 2.0\r\n", "1.0"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_version_of(c.text), c.version) << c.text;
}

TEST(InstallExtension, WritesTheFourFilesAndKeepsOthers) {
  ScratchDir dir("ext");
  EXPECT_EQ(installed_extension_version(dir.path()), std::nullopt);
  // An older version and a foreign file placed beforehand: installing must overwrite the first and
  // keep the second.
  write_file(dir / "_extensions/vorb/_extension.yml", "version: 0.0.9\n");
  write_file(dir / "_extensions/vorb/extra.lua", "keep");
  EXPECT_EQ(installed_extension_version(dir.path()), "0.0.9");
  auto written = install_extension(dir.path());
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0], dir / "_extensions/vorb/_extension.yml");
  EXPECT_EQ(written[3], dir / "_extensions/vorb/vorb-post.lua");
  for (const auto& f : embedded_extension_files()) {
    EXPECT_EQ(base::read_file(dir / "_extensions/vorb" / std::string(f.name)), f.contents);
  }
  EXPECT_EQ(base::read_file(dir / "_extensions/vorb/extra.lua"), "keep");
  EXPECT_EQ(installed_extension_version(dir.path()), "0.1.1");
  // A byte that is not valid UTF-8 makes the installed version unreadable, so none.
  write_file(dir / "_extensions/vorb/_extension.yml", "version: \xff\n");
  EXPECT_EQ(installed_extension_version(dir.path()), std::nullopt);
}

// Through a symlinked _extensions nothing reaches the link's target, and ensure_project_extension
// still returns the embedded version with one warning that does not claim an install.
TEST(InstallExtension, LeavesASymlinkedExtensionsDirectoryAlone) {
  ScratchDir dir("ext");
  fs::create_directories(dir / "shared");
  fs::create_directories(dir / "project");
  fs::create_directory_symlink(dir / "shared", dir / "project/_extensions");
  EXPECT_TRUE(install_extension(dir / "project").empty());
  EXPECT_TRUE(fs::is_empty(dir / "shared"));

  std::vector<core::Diagnostic> diags;
  EXPECT_EQ(ensure_project_extension(dir / "project", diags), "0.1.1");
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].file, "_extensions/vorb");
  EXPECT_EQ(diags[0].message.find("was missing, so"), std::string::npos);
}

// The first call installs and warns, the second finds the same version and adds nothing, and an
// older installed version is kept and returned with a warning naming both.
TEST(EnsureProjectExtension, InstallsOrWarnsAboutAnotherVersion) {
  ScratchDir dir("ext");
  std::vector<core::Diagnostic> diags;
  EXPECT_EQ(ensure_project_extension(dir.path(), diags), "0.1.1");
  EXPECT_EQ(diags, (std::vector<core::Diagnostic>{core::Diagnostic::warning(
                       "was missing, so the vorb-html extension was installed; commit it with the "
                       "project",
                       "_extensions/vorb")}));
  diags.clear();
  EXPECT_EQ(ensure_project_extension(dir.path(), diags), "0.1.1");
  EXPECT_TRUE(diags.empty());
  write_file(dir / "_extensions/vorb/_extension.yml", "version: 0.0.9\n");
  EXPECT_EQ(ensure_project_extension(dir.path(), diags), "0.0.9");
  EXPECT_EQ(diags, (std::vector<core::Diagnostic>{core::Diagnostic::warning(
                       "the project has vorb-html 0.0.9, this vorb has 0.1.1; run `vorb "
                       "sync-extension`",
                       "_extensions/vorb")}));
}

// A regular file named _extensions makes creating the directory fail; the error's chain starts
// with the context ensure_project_extension adds.
TEST(EnsureProjectExtension, InstallFailureHasContext) {
  ScratchDir dir("ext");
  write_file(dir / "_extensions", "a file where the directory should be");
  std::vector<core::Diagnostic> diags;
  try {
    ensure_project_extension(dir.path(), diags);
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.chain().front(), "installing the vorb-html extension");
  }
}

}  // namespace
}  // namespace vorb::render
