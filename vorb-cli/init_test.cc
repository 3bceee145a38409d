/*
 * Tests project initialization in two layers. The pure helpers come first: init_files builds the
 * candidate files from an InitContent, escape_quoted and title_from_directory_name shape the
 * strings placed in them, and merge_gitignore completes an existing ignore file. The InitProject
 * fixture then runs init_project in a fresh temporary directory. It captures standard error to
 * compare the printed progress lines and checks what is left on disk: kept files, adoption of an
 * existing site, validation before writing, errors that name their step, and ignore files reached
 * through links.
 */
#include "vorb-cli/init.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "vorb-base/error.h"
#include "vorb-core/config.h"

namespace vorb::cli {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the order init_files produced, so ElementsAre checks both which files are proposed and in
// what sequence.
std::vector<std::string> paths_of(const std::vector<InitFile>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.path);
  return paths;
}

// Returns the first file with that path. An absent path yields "<missing>", held in a
// function-local static so the returned reference stays valid and the comparison fails with a
// readable value.
const std::string& content_of(const std::vector<InitFile>& files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return file.content;
  }
  static const std::string none = "<missing>";
  return none;
}

// Leaves the template and adopting fields at their defaults, which the first expectation below
// shows produce the five shared files and no extra pages.
InitContent note_content() {
  InitContent content;
  content.slug = "my-notes";
  content.title = "My Notes";
  content.date = "2026-03-07";
  return content;
}

// Every template starts with the same five files in the same order. Blog appends one post and
// thesis appends three numbered chapters.
TEST(InitFiles, CandidatesPerTemplate) {
  InitContent content = note_content();
  EXPECT_THAT(paths_of(init_files(content)), ElementsAre("vorb.toml", "glossary.yml", "_quarto.yml",
                                                         "references.bib", "index.qmd"));
  content.template_ = ProjectTemplate::Blog;
  EXPECT_THAT(paths_of(init_files(content)),
              ElementsAre("vorb.toml", "glossary.yml", "_quarto.yml", "references.bib", "index.qmd",
                          "posts/first-post.qmd"));
  content.template_ = ProjectTemplate::Thesis;
  EXPECT_THAT(paths_of(init_files(content)),
              ElementsAre("vorb.toml", "glossary.yml", "_quarto.yml", "references.bib", "index.qmd",
                          "chapters/01-introduction.qmd", "chapters/02-methods.qmd",
                          "chapters/03-results.qmd"));
  // With adopting set, only vorb.toml and glossary.yml remain, even though the thesis template is
  // still selected.
  content.adopting = Adopting::Yes;
  EXPECT_THAT(paths_of(init_files(content)), ElementsAre("vorb.toml", "glossary.yml"));
}

TEST(InitFiles, SettingsTextInFull) {
  EXPECT_EQ(content_of(init_files(note_content()), "vorb.toml"),
            "# Vorb Hub project settings. `vorb schema config` prints the full schema.\n"
            "\n"
            "[project]\n"
            "slug = \"my-notes\"\n"
            "title = \"My Notes\"\n"
            "kind = \"project\"\n"
            "description = \"\"\n"
            "\n"
            "[access]\n"
            "# Who can read pages by default: public | internal | private (repo readers).\n"
            "tier = \"private\"\n"
            "# Extra readers: grants = { users = [\"github-login\"], teams = "
            "[\"Vorb-Research/team\"] }\n"
            "\n"
            "[build]\n"
            "# base | python | julia | python-julia | cuda\n"
            "image = \"base\"\n"
            "timeout = \"30m\"\n"
            "\n"
            "[resources]\n"
            "# repo = \"Vorb-Research/my-notes\"\n"
            "\n"
            "# LaTeX macros for every page. Use literal strings ('\u2026') so backslashes stay as "
            "written.\n"
            "# [math]\n"
            "# macros = { R = '\\mathbb{R}', KL = 'D_{\\mathrm{KL}}\\left(#1 \\,\\|\\, "
            "#2\\right)' }\n"
            "# macros_file = \"macros.tex\"   # \\newcommand lines shared with LaTeX papers\n");
}

// Round trip through the real decoder: the settings are valid only if the title was escaped
// correctly. The kind follows the template: blog gives Blog, note and thesis give Project.
TEST(InitFiles, SettingsDecodeToTheChosenValues) {
  for (auto [tmpl, kind] : {std::pair{ProjectTemplate::Note, core::ProjectKind::Project},
                            std::pair{ProjectTemplate::Blog, core::ProjectKind::Blog},
                            std::pair{ProjectTemplate::Thesis, core::ProjectKind::Project}}) {
    InitContent content = note_content();
    content.template_ = tmpl;
    // A backslash path, embedded quotes, a tab and a trailing backslash each break an unescaped
    // quoted string in a different way.
    content.title = "C:\\notes \"draft\"\t\\";
    core::ProjectConfig config =
        core::decode_project_config(content_of(init_files(content), "vorb.toml"));
    EXPECT_EQ(config.project.slug, "my-notes");
    EXPECT_EQ(config.project.title, content.title);
    EXPECT_EQ(config.project.kind, kind);
    EXPECT_EQ(config.project.description, "");
  }
}

// The thesis config differs from the plain one only by number-sections: true, inserted right after
// the bibliography line.
TEST(InitFiles, QuartoTextAndThesisNumbering) {
  InitContent content = note_content();
  const std::string plain =
      "project:\n  type: website\n\nwebsite:\n  title: \"My Notes\"\n\nformat: vorb-html\n"
      "bibliography: references.bib\n\nexecute:\n  freeze: auto\n";
  EXPECT_EQ(content_of(init_files(content), "_quarto.yml"), plain);
  content.template_ = ProjectTemplate::Thesis;
  EXPECT_THAT(content_of(init_files(content), "_quarto.yml"),
              HasSubstr("bibliography: references.bib\nnumber-sections: true\n\nexecute:\n"));
}

// The blog post's front matter carries content.date unquoted. Each thesis chapter's order matches
// the number prefix of its file name.
TEST(InitFiles, PagesOfEachTemplate) {
  InitContent content = note_content();
  content.template_ = ProjectTemplate::Blog;
  auto blog = init_files(content);
  EXPECT_EQ(content_of(blog, "index.qmd"),
            "---\ntitle: \"My Notes\"\n---\n\nPosts live in `posts/`. Each one needs a `date`, and "
            "can have `author` and `categories`.\n");
  EXPECT_EQ(content_of(blog, "posts/first-post.qmd"),
            "---\ntitle: \"First post\"\ndate: 2026-03-07\nauthor: \"Your Name\"\n"
            "categories: [news]\ndescription: \"One sentence shown in the post list and the "
            "feed.\"\n---\n\nWrite the post here.\n");
  content.template_ = ProjectTemplate::Thesis;
  auto thesis = init_files(content);
  EXPECT_EQ(content_of(thesis, "index.qmd"),
            "---\ntitle: \"My Notes\"\n---\n\n## Abstract {.unnumbered}\n\nA short summary of the "
            "thesis.\n");
  EXPECT_EQ(content_of(thesis, "chapters/02-methods.qmd"),
            "---\ntitle: \"Methods\"\norder: 2\n---\n\n## Overview\n\nText.\n");
  EXPECT_THAT(content_of(init_files(note_content()), "index.qmd"),
              HasSubstr("::: {.callout-tip}\nRun `vorb preview` to see the page"));
}

// Substituted values are not scanned again. A second pass would turn the literal «slug» and
// «title» in this title into the slug and the title.
TEST(InitFiles, PlaceholdersAreFilledInOnePass) {
  InitContent content = note_content();
  content.title = "«slug» and «title»";
  EXPECT_THAT(content_of(init_files(content), "vorb.toml"),
              HasSubstr("title = \"«slug» and «title»\"\n"));
}

TEST(EscapeQuoted, Cases) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Plain title", "Plain title"},
      {"Say \"hi\"", "Say \\\"hi\\\""},
      {"C:\\notes\\", "C:\\\\notes\\\\"},
      {"a\tb\nc\rd\be\ff", "a\\tb\\nc\\rd\\be\\ff"},
      {std::string_view("\x01\x1f\x7f", 3), "\\u0001\\u001F\\u007F"},
      {"\u0085 \u2028 \u2029 \uFEFF", "\\u0085 \\u2028 \\u2029 \\uFEFF"},
      {"\xef\xbf\xbe", "\\uFFFE"},
      {"Été, ß, 数学 🙂", "Été, ß, 数学 🙂"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  // Streaming `in` prints the failing input beside the mismatch.
  for (auto [in, out] : cases) EXPECT_EQ(escape_quoted(in), out) << in;
}

// Runs of hyphens, underscores and spaces split words and vanish at both ends. A word's first
// letter takes its full upper-case mapping (ß becomes SS), and the rest of the word is kept, so
// camelCase stays one word. Digits lead a word unchanged. A name made only of separators, or an
// empty name, gives an empty title.
TEST(TitleFromDirectoryName, Cases) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"my-first_project", "My First Project"},
      {"--a__b  c--", "A B C"},
      {"ßeta-éclair", "SSeta Éclair"},
      {"2026-notes", "2026 Notes"},
      {"camelCase", "CamelCase"},
      {"ǆemal_ŉx-\uFFFDname", "Ǆemal ʼNx \uFFFDname"},  // upper case, not title case
      {"---", ""},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(title_from_directory_name(in), out) << in;
}

// merge_gitignore returns nullopt when nothing is missing. Otherwise it returns the text with the
// missing patterns appended in a fixed order, plus the list of those added. Lines match after
// trimming surrounding spaces and CRLF endings. "/.quarto" does not count as "/.quarto/", and
// matching is case-sensitive. A text without a final newline gets one before the additions, and
// bytes that are not valid text are kept as they are.
TEST(MergeGitignore, Cases) {
  struct Case {
    std::string_view present;
    std::optional<std::string_view> text;  // none: nothing to add
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"",
       "/.quarto/\n/_site/\n/.vorb/\n**/*.quarto_ipynb\n",
       {"/.quarto/", "/_site/", "/.vorb/", "**/*.quarto_ipynb"}},
      {"  /_site/  \n/.quarto",
       "  /_site/  \n/.quarto\n/.quarto/\n/.vorb/\n**/*.quarto_ipynb\n",
       {"/.quarto/", "/.vorb/", "**/*.quarto_ipynb"}},
      {"/.quarto/\r\n/_site/\r\n/.vorb/\r\n**/*.quarto_ipynb\r\n", std::nullopt, {}},
      {"/.quarto/\n/_site/\n/.vorb/\n**/*.quarto_ipynb", std::nullopt, {}},
      {"/.VORB/\n# /_site/\n/.quarto/\n/_site/\n**/*.quarto_ipynb\n",
       "/.VORB/\n# /_site/\n/.quarto/\n/_site/\n**/*.quarto_ipynb\n/.vorb/\n",
       {"/.vorb/"}},
      {"\xff\xfe\n",
       "\xff\xfe\n/.quarto/\n/_site/\n/.vorb/\n**/*.quarto_ipynb\n",
       {"/.quarto/", "/_site/", "/.vorb/", "**/*.quarto_ipynb"}},
  };
  for (const Case& c : cases) {
    std::optional<GitignoreUpdate> update = merge_gitignore(c.present);
    // ASSERT stops this case before *c.text is read when only one side has a value.
    ASSERT_EQ(update.has_value(), c.text.has_value()) << c.present;
    if (!update) continue;
    EXPECT_EQ(update->text, *c.text) << c.present;
    EXPECT_EQ(update->added, c.added) << c.present;
  }
}

// ---- init_project on disk ----

class InitProject : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place. Canonicalizing removes any symlinked components, so
  // paths built from work_ compare equal to resolved paths.
  void SetUp() override {
    char pattern[] = "/tmp/vorb-init-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = fs::canonical(pattern);
  }
  // Removes the whole tree. The read-only directory test restores its permissions first so that
  // this can succeed.
  void TearDown() override { fs::remove_all(work_); }

  // Binary mode keeps line endings exactly as written, so CRLF and missing-newline cases compare
  // exactly.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Creates the parent directories first, so a test can place a file deep inside work_ in one
  // call.
  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Runs init and returns what it printed on standard error.
  static std::string run(const InitArgs& args) {
    ::testing::internal::CaptureStderr();
    // On failure the capture is ended before rethrowing, so the next run can start a new capture,
    // and error_of sees the original exception.
    try {
      init_project(args);
    } catch (...) {
      ::testing::internal::GetCapturedStderr();
      throw;
    }
    return ::testing::internal::GetCapturedStderr();
  }

  // Returns the ChainedError's display text, which joins several failures with "; ". Success
  // yields "<no error>", and any other exception type propagates and fails the test.
  static std::string error_of(const InitArgs& args) {
    try {
      run(args);
    } catch (const base::ChainedError& e) {
      return e.display();
    }
    return "<no error>";
  }

  fs::path work_;
};

// NO_COLOR keeps the captured lines plain text. The missing parent directories are created, and
// the slug and title both come from the directory name: my-first_project gives my-first-project
// and My First Project.
TEST_F(InitProject, CreatesTheDirectoryAndEveryFile) {
  setenv("NO_COLOR", "1", 1);
  InitArgs args;
  args.dir = work_ / "notes" / "my-first_project";
  std::string out = run(args);
  EXPECT_EQ(out,
            "✓ wrote vorb.toml\n✓ wrote glossary.yml\n✓ wrote _quarto.yml\n"
            "✓ wrote references.bib\n✓ wrote index.qmd\n"
            "✓ added /.quarto/ /_site/ /.vorb/ **/*.quarto_ipynb to .gitignore\n"
            "✓ wrote _extensions/vorb (vorb-html 0.1.1)\n"
            "✓ ready: run `vorb preview` in " +
                args.dir.string() + "\n");
  core::ProjectConfig config = core::decode_project_config(read(args.dir / "vorb.toml"));
  EXPECT_EQ(config.project.slug, "my-first-project");
  EXPECT_EQ(config.project.title, "My First Project");
  EXPECT_TRUE(fs::is_regular_file(args.dir / "_extensions/vorb/_extension.yml"));
  EXPECT_EQ(read(args.dir / ".gitignore"), "/.quarto/\n/_site/\n/.vorb/\n**/*.quarto_ipynb\n");
  // No temporary files are left beside the written ones.
  for (const auto& entry : fs::directory_iterator(args.dir)) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".init-")));
  }
}

// After a first blog run, _quarto.yml exists, so the second run is an adoption. Only vorb.toml and
// glossary.yml are candidates and both are kept. The extension is written again, yet every file's
// bytes stay the same.
TEST_F(InitProject, SecondRunKeepsEverything) {
  setenv("NO_COLOR", "1", 1);
  InitArgs args;
  args.dir = work_ / "p";
  args.template_ = ProjectTemplate::Blog;
  run(args);
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(args.dir)) {
    if (entry.is_regular_file()) before[entry.path().string()] = read(entry.path());
  }
  // The directory is a Quarto project now: only the vorb files are candidates.
  std::string out = run(args);
  EXPECT_EQ(out,
            "  kept vorb.toml (already exists)\n  kept glossary.yml (already exists)\n"
            "✓ wrote _extensions/vorb (vorb-html 0.1.1)\n"
            "note: left _quarto.yml as it is; `vorb preview` renders with vorb-html regardless of "
            "its format\n"
            "✓ ready: run `vorb preview` in " +
                args.dir.string() + "\n");
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::recursive_directory_iterator(args.dir)) {
    if (entry.is_regular_file()) after[entry.path().string()] = read(entry.path());
  }
  EXPECT_EQ(before, after);
}

// Adopting an existing site takes the title from its website.title, creates no pages, and leaves
// _quarto.yml byte for byte as it was.
TEST_F(InitProject, AdoptsAQuartoProject) {
  setenv("NO_COLOR", "1", 1);
  write(work_ / "_quarto.yml", "project:\n  type: website\nwebsite:\n  title: Group Notes\n");
  InitArgs args;
  args.dir = work_;
  std::string out = run(args);
  EXPECT_THAT(out, HasSubstr("✓ wrote vorb.toml\n✓ wrote glossary.yml\n✓ added"));
  EXPECT_THAT(out, HasSubstr("note: left _quarto.yml as it is; `vorb preview` renders with "
                             "vorb-html regardless of its format\n✓ ready"));
  EXPECT_FALSE(fs::exists(work_ / "index.qmd"));
  EXPECT_EQ(core::decode_project_config(read(work_ / "vorb.toml")).project.title, "Group Notes");
  EXPECT_EQ(read(work_ / "_quarto.yml"),
            "project:\n  type: website\nwebsite:\n  title: Group Notes\n");
}

// A _quarto.yml that cannot be parsed does not stop init: the title falls back to the one derived
// from the directory name.
TEST_F(InitProject, BrokenQuartoFileFallsBackToTheDirectoryName) {
  write(work_ / "lab-notes" / "_quarto.yml", "website: [unclosed\n");
  InitArgs args;
  args.dir = work_ / "lab-notes";
  run(args);
  EXPECT_EQ(core::decode_project_config(read(args.dir / "vorb.toml")).project.title, "Lab Notes");
}

// A name of hyphens only yields an empty title, and validation fails while the created directory
// is still empty.
TEST_F(InitProject, InvalidSettingsFailBeforeAnyFileIsWritten) {
  InitArgs args;
  args.dir = work_ / "---";
  EXPECT_EQ(error_of(args), "project.title is empty");
  EXPECT_TRUE(fs::is_empty(args.dir));

  args.dir = work_ / "ok";
  args.slug = "My_Notes";
  // Once a second field is also invalid, both failures are reported in one error, slug first,
  // joined by "; ".
  EXPECT_EQ(error_of(args),
            "project.slug `My_Notes` must be lowercase letters, digits and hyphens");
  args.title = " \t";
  EXPECT_EQ(error_of(args),
            "project.slug `My_Notes` must be lowercase letters, digits and hyphens; "
            "project.title is empty");
  EXPECT_TRUE(fs::is_empty(args.dir));
}

// Each failure is prefixed with the step that hit it: creating the directory or reading
// .gitignore.
TEST_F(InitProject, FailuresNameTheirStep) {
  write(work_ / "file", "x");
  InitArgs args;
  args.dir = work_ / "file" / "sub";
  EXPECT_EQ(error_of(args), "creating " + args.dir.string() + ": Not a directory");

  // A directory where .gitignore belongs cannot be read.
  args.dir = work_ / "g";
  fs::create_directories(args.dir / ".gitignore");
  EXPECT_EQ(error_of(args), "reading .gitignore: Is a directory");

  // A file where a page's directory belongs: the system's error; the files before it stay.
  args.dir = work_ / "b";
  args.template_ = ProjectTemplate::Blog;
  write(args.dir / "posts", "");
  EXPECT_EQ(error_of(args), "Not a directory");
  EXPECT_TRUE(fs::is_regular_file(args.dir / "index.qmd"));
}

TEST_F(InitProject, UnwritableDirectoryReportsTheFile) {
  // Skipped as root because permission bits do not stop root from writing.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  fs::create_directories(work_ / "ro");
  fs::permissions(work_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  InitArgs args;
  args.dir = work_ / "ro";
  EXPECT_EQ(error_of(args), "writing vorb.toml: Permission denied");
  // Restores the permissions so TearDown can delete the directory.
  fs::permissions(work_ / "ro", fs::perms::owner_all);
}

// Anything already at a candidate path is kept and never followed: a directory at index.qmd, or a
// dangling symlink at references.bib whose target is never created.
TEST_F(InitProject, KeepsWhateverStandsAtAPath) {
  setenv("NO_COLOR", "1", 1);
  InitArgs args;
  args.dir = work_;
  fs::create_directories(work_ / "index.qmd");
  fs::create_symlink(work_ / "elsewhere.bib", work_ / "references.bib");
  std::string out = run(args);
  EXPECT_THAT(out, HasSubstr("  kept references.bib (already exists)\n"
                             "  kept index.qmd (already exists)\n"));
  EXPECT_FALSE(fs::exists(work_ / "elsewhere.bib"));
  EXPECT_TRUE(fs::is_symlink(work_ / "references.bib"));
}

TEST_F(InitProject, GitignoreIsCompletedInPlace) {
  // The existing file has no final newline and a padded /_site/, which already counts as present.
  // The mode is set to 0640 so the test can check that rewriting keeps it.
  write(work_ / ".gitignore", "node_modules\n  /_site/ \n/.quarto");
  chmod((work_ / ".gitignore").c_str(), 0640);
  InitArgs args;
  args.dir = work_;
  std::string out = run(args);
  EXPECT_THAT(out, HasSubstr("added /.quarto/ /.vorb/ **/*.quarto_ipynb to .gitignore\n"));
  EXPECT_EQ(read(work_ / ".gitignore"),
            "node_modules\n  /_site/ \n/.quarto\n/.quarto/\n/.vorb/\n**/*.quarto_ipynb\n");
  EXPECT_EQ(fs::status(work_ / ".gitignore").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A linked .gitignore stays a link; its target is completed.
  fs::path linked = work_ / "linked";
  write(work_ / "shared.gitignore", "/_site/\n");
  fs::create_directories(linked);
  fs::create_symlink(work_ / "shared.gitignore", linked / ".gitignore");
  args.dir = linked;
  run(args);
  EXPECT_TRUE(fs::is_symlink(linked / ".gitignore"));
  EXPECT_EQ(read(work_ / "shared.gitignore"), "/_site/\n/.quarto/\n/.vorb/\n**/*.quarto_ipynb\n");

  // A link to a file not made yet stays a link too: the file is created where it points.
  fs::path dangling = work_ / "dangling";
  fs::create_directories(dangling / "sub");
  // The relative link target resolves from the link's own directory, so the new file appears at
  // dangling/sub/ignore.
  fs::create_symlink("sub/ignore", dangling / ".gitignore");
  args.dir = dangling;
  run(args);
  EXPECT_TRUE(fs::is_symlink(dangling / ".gitignore"));
  EXPECT_EQ(read(dangling / "sub/ignore"), "/.quarto/\n/_site/\n/.vorb/\n**/*.quarto_ipynb\n");
}

}  // namespace
}  // namespace vorb::cli
