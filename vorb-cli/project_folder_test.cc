/*
 * Tests require_project_folder by running it from several working directories over a small tree: a
 * project, a project whose name holds a blank, and a folder with no _quarto.yml. Each case gives
 * the expected message, or an empty string when the path passes.
 */
#include "vorb-cli/project_folder.h"

#include <gtest/gtest.h>

#include "vorb-base/error.h"
#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

// The message require_project_folder gives, or "" when it lets `dir` pass.
std::string refusal(std::string_view command, const fs::path& dir) {
  // Turns the throw into a value so each case compares one string, empty meaning the path passed.
  try {
    require_project_folder(command, dir);
    return "";
  } catch (const base::ChainedError& e) {
    return e.display();
  }
}

TEST(RequireProjectFolder, SaysWhichFolderToPass) {
  base::TestDir root("project-folder");
  root.write("proj/_quarto.yml", "project: {}\n");
  root.write("proj/notes/page.qmd", "# A page\n");
  root.write("my proj/_quarto.yml", "project: {}\n");
  root.write("my proj/a.qmd", "# A\n");
  root.write("lone/file.qmd", "# Alone\n");
  // These folders hold no files, so they are made directly rather than by writing a file into
  // them.
  fs::create_directories(root / "proj/notes/sub");
  fs::create_directories(root / "lone/empty");

  const std::string takes = "takes the project folder, the one that holds _quarto.yml";
  struct Case {
    const char* cwd;  // relative to the root
    fs::path dir;
    const char* command;
    std::string expected;
  };
  // The first four cases pass: the project, "." inside it, a missing path and an empty folder
  // outside any project; the rest show relative and absolute suggestions, quoting for "my proj",
  // and the text for a file with no project above.
  const Case cases[] = {
      {"", "proj", "check", ""},
      {"proj", ".", "build", ""},
      {"", "missing", "build", ""},
      {"", "lone/empty", "preview", ""},
      {"", "proj/notes/page.qmd", "check",
       "proj/notes/page.qmd is a file; `vorb check` " + takes + ": run `vorb check proj`"},
      {"proj/notes", "page.qmd", "build",
       "page.qmd is a file; `vorb build` " + takes + ": run `vorb build ..`"},
      {"proj", "notes/page.qmd", "preview",
       "notes/page.qmd is a file; `vorb preview` " + takes + ": run `vorb preview .`"},
      {"", "proj/notes/sub", "check",
       "proj/notes/sub has no _quarto.yml; `vorb check` " + takes + ": run `vorb check proj`"},
      {"", "my proj/a.qmd", "check",
       "my proj/a.qmd is a file; `vorb check` " + takes + ": run `vorb check 'my proj'`"},
      {"", root / "proj/notes/page.qmd", "check",
       (root / "proj/notes/page.qmd").string() + " is a file; `vorb check` " + takes +
           ": run `vorb check " + (root / "proj").string() + "`"},
      {"", "lone/file.qmd", "build",
       "lone/file.qmd is a file; `vorb build` " + takes +
           ", and no folder above it has one; `vorb init` makes a folder a project"},
  };
  // The working directory is process-wide, so it is restored after the loop; a failed EXPECT_EQ
  // does not leave the loop, so the restore is still reached.
  const fs::path start = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir.string());
    // Each case runs from its own working directory, so relative suggestions like ".." and "." are
    // measured from there.
    fs::current_path(root / c.cwd);
    EXPECT_EQ(refusal(c.command, c.dir), c.expected);
  }
  fs::current_path(start);
}

}  // namespace
}  // namespace vorb::cli
