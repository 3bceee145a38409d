/*
 * Tests slugify against a table of inputs and load_project against scratch project trees. The
 * fixture builds each project in a "My Notes" directory inside a fresh scratch directory. It turns
 * a thrown ChainedError into its display text, so failures are compared as whole strings.
 * Diagnostics accumulate in one vector across calls unless a test clears it.
 */
#include "vorb-render/project.h"

#include <gtest/gtest.h>

#include "vorb-base/error.h"
#include "vorb-render/test_support.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

TEST(Slugify, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"My Notes (2024)", "my-notes-2024"},
      {"--Intro--", "intro"},
      {"___", "project"},
      {"", "project"},
      {"Ünïcode", "n-code"},
      {std::string(70, 'A'), std::string(64, 'a')},
      {std::string(63, 'b') + " more", std::string(63, 'b')},
  };
  // Streaming the input names the failing row in the test output.
  for (const auto& [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

class LoadProjectTest : public ::testing::Test {
 protected:
  // A load that unexpectedly succeeds returns "(no error)", so the string comparison still fails
  // instead of passing silently.
  std::string error_of(Strictness strictness = Strictness::Lenient) {
    try {
      load_project(project_, strictness, diags_);
    } catch (const base::ChainedError& e) {
      return e.display();
    }
    return "(no error)";
  }
  ScratchDir dir_{"load"};
  fs::path project_ = dir_ / "My Notes";
  std::vector<core::Diagnostic> diags_;
};

TEST_F(LoadProjectTest, DefaultsWithoutVorbToml) {
  write_file(project_ / "_quarto.yml",
             "website:\n  title: Field notes\n  sidebar:\n    contents: [index.qmd]\n");
  write_file(project_ / "glossary.yml", " \n");
  // The trailing "./" checks that root is stored canonical, and the slug "my-notes" shows the
  // space in the directory name becoming a dash.
  LoadedProject p = load_project(dir_.path() / "My Notes/./", Strictness::Lenient, diags_);
  EXPECT_EQ(p.root, fs::canonical(project_));
  EXPECT_EQ(p.config.project.slug, "my-notes");
  EXPECT_EQ(p.config.project.title, "Field notes");
  EXPECT_EQ(p.config.access.tier, core::Tier::Private);
  EXPECT_EQ(p.quarto_settings.entries, std::vector<NavEntry>{NavEntry::page("index.qmd")});
  EXPECT_TRUE(p.glossary.empty());
  EXPECT_EQ(diags_, (std::vector<core::Diagnostic>{core::Diagnostic::warning(
                        "not found; building with defaults (private, slug from the directory "
                        "name). Run `vorb init` to add one",
                        "vorb.toml")}));
  // Clearing is needed because the fixture's vector still holds the first call's warning.
  diags_.clear();
  // With no title anywhere in _quarto.yml, the title falls back to the raw directory name, with
  // capitals and space kept.
  write_file(project_ / "_quarto.yml", "project: {type: website}\n");
  EXPECT_EQ(load_project(project_, Strictness::Lenient, diags_).config.project.title, "My Notes");
  EXPECT_EQ(error_of(Strictness::Strict),
            fs::canonical(project_).string() + " has no vorb.toml; run `vorb init`");
}

TEST_F(LoadProjectTest, SettingsAndGlossaryAreRead) {
  write_file(project_ / "_quarto.yml", "title: T\n");
  write_file(project_ / "vorb.toml",
             "[project]\nslug = \"notes\"\ntitle = \"Notes\"\n[access]\ntier = \"public\"\n");
  write_file(project_ / "glossary.yml", "entropy: {definition: H}\n");
  LoadedProject p = load_project(project_, Strictness::Strict, diags_);
  EXPECT_EQ(p.config.project.slug, "notes");
  EXPECT_EQ(p.config.access.tier, core::Tier::Public);
  EXPECT_EQ(p.glossary.size(), 1u);
  EXPECT_TRUE(diags_.empty());

  // A glossary entry with no value becomes an error-severity diagnostic and is dropped rather than
  // thrown, so the load still returns.
  write_file(project_ / "glossary.yml", "entropy:\n");
  p = load_project(project_, Strictness::Strict, diags_);
  EXPECT_TRUE(p.glossary.empty());
  ASSERT_EQ(diags_.size(), 1u);
  EXPECT_EQ(diags_[0].severity, core::Severity::Error);
}

TEST_F(LoadProjectTest, Failures) {
  EXPECT_EQ(error_of(),
            "project directory " + project_.string() + " not found: No such file or directory");
  // Each step repairs the previous fault so the next check is reached; a directory named
  // _quarto.yml fails the regular-file test.
  fs::create_directories(project_ / "_quarto.yml");
  EXPECT_EQ(error_of(), fs::canonical(project_).string() +
                            " has no _quarto.yml; run `vorb init` to create a project");
  fs::remove(project_ / "_quarto.yml");
  write_file(project_ / "_quarto.yml", "a: 1\na: 2\n");
  EXPECT_EQ(error_of(), "parsing _quarto.yml: duplicate entry with key `a` at line 2 column 1");
  write_file(project_ / "_quarto.yml", "title: \xff\n");
  EXPECT_EQ(error_of(), "reading _quarto.yml: stream did not contain valid UTF-8");
  write_file(project_ / "_quarto.yml", "title: T\n");
  write_file(project_ / "vorb.toml", "[project]\nslug = \"Bad Slug\"\ntitle = \"x\"\n");
  // Only the prefix is checked, since the rest of the message comes from the config decoder.
  EXPECT_EQ(error_of().rfind("vorb.toml: ", 0), 0u);
  write_file(project_ / "vorb.toml", "[project]\nslug = \"ok\"\ntitle = \"x\"\n");
  // vorb.toml is valid again so the load gets past the settings to the glossary.
  write_file(project_ / "glossary.yml", "\xff");
  EXPECT_EQ(error_of(), "reading glossary.yml: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace vorb::render
