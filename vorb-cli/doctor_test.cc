/*
 * Tests the doctor's checks. The first test covers how a Quarto version text is read into major
 * and minor numbers and judged too old. The others cover how a program is found along a
 * colon-separated search path, and which code-cell languages are found among a project's .qmd
 * pages. Each file test gets a fresh directory from SetUp, which TearDown deletes. Files are
 * written with chosen permissions through write(), and languages are collected through cells(),
 * which runs find_code_cells on a new CodeLanguages each time.
 */
#include "vorb-cli/doctor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace vorb::cli {
namespace {
namespace fs = std::filesystem;

TEST(QuartoVersion, NumbersAndAge) {
  struct Case {
    std::string_view text;
    QuartoVersionNumbers numbers;
    bool too_old;
  };
  // The cases pin the reading rules. A part that is not wholly digits after an optional plus reads
  // as 0, as "v1" and "8-rc1" do. A part one past the 32-bit unsigned range reads as 0, while the
  // largest one is kept. A missing minor is 0, and only the first two dot parts count, so "1..9"
  // is 1.0. Every case from 1.8 up is new enough, and every one below it is too old.
  const Case cases[] = {
      {"1.8.26", {1, 8}, false},
      {"1.7.32", {1, 7}, true},
      {"1.10.1", {1, 10}, false},
      {"2", {2, 0}, false},
      {"1", {1, 0}, true},
      {"v1.9.0", {0, 9}, true},
      {"0.9", {0, 9}, true},
      {"+1.+8", {1, 8}, false},
      {"1.8-rc1", {1, 0}, true},
      {"1..9", {1, 0}, true},
      {"4294967296.9", {0, 9}, true},
      {"4294967295.0", {4294967295u, 0}, false},
      {"", {0, 0}, true},
      {"+", {0, 0}, true},
  };
  for (const Case& c : cases) {
    // Streaming the text names the failing case in the message.
    EXPECT_EQ(read_quarto_version_numbers(c.text), c.numbers) << c.text;
    EXPECT_EQ(quarto_too_old(c.text), c.too_old) << c.text;
  }
}

class DoctorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorb-doctor-test-XXXXXX";
    // mkdtemp replaces the six Xs in place to make a new directory.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // canonical resolves any link in the temporary path, so paths the tests build from work_
    // compare equal to those the searched code returns.
    work_ = fs::canonical(pattern);
  }
  void TearDown() override { fs::remove_all(work_); }

  void write(const fs::path& relative, std::string_view text, fs::perms perms = fs::perms::none) {
    fs::path path = work_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    // perms::none stands for keeping the default mode, so this helper can't give a file no
    // permissions at all.
    if (perms != fs::perms::none) fs::permissions(path, perms);
  }

  CodeLanguages cells() {
    CodeLanguages languages;
    find_code_cells(work_, languages);
    return languages;
  }

  fs::path work_;
};

TEST_F(DoctorFiles, FindInSearchPath) {
  constexpr auto exe = fs::perms::owner_all;
  write("a/tool", "#!/bin/sh\n", exe);
  write("b/tool", "#!/bin/sh\n", exe);
  write("c/tool", "not executable\n", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(work_ / "d/tool");
  fs::create_directories(work_ / "e");
  fs::create_symlink(work_ / "b/tool", work_ / "e/tool");
  const std::string a = (work_ / "a").string(), b = (work_ / "b").string();
  const std::string c = (work_ / "c").string(), d = (work_ / "d").string();
  const std::string e = (work_ / "e").string();

  // Entries are searched in order, and the first executable match wins, so a/tool is found before
  // b/tool. A directory named tool (d) and a file without execute permission (c) are passed over.
  // A link is returned as its own path, not its target (e). A missing directory or an empty entry
  // holding no match does not stop the search. An unset or empty path finds nothing.
  EXPECT_EQ(find_in_search_path("tool", a + ":" + b), work_ / "a/tool");
  EXPECT_EQ(find_in_search_path("tool", d + ":" + b), work_ / "b/tool");
  EXPECT_EQ(find_in_search_path("tool", e), work_ / "e/tool");
  EXPECT_EQ(find_in_search_path("tool", "/nonexistent::" + b), work_ / "b/tool");
  EXPECT_EQ(find_in_search_path("tool", std::nullopt), std::nullopt);
  EXPECT_EQ(find_in_search_path("tool", ""), std::nullopt);
  EXPECT_EQ(find_in_search_path("tool", d), std::nullopt);
  EXPECT_EQ(find_in_search_path("tool", c), std::nullopt);
  EXPECT_EQ(find_in_search_path("other", a + ":" + b), std::nullopt);
}

TEST_F(DoctorFiles, EmptyEntryIsTheCurrentDirectory) {
  write("tool", "#!/bin/sh\n", fs::perms::owner_all);
  fs::path before = fs::current_path();
  // Only an empty entry inside a non-empty path means the current directory, and the result then
  // stays relative. The previous directory is restored afterwards, which still happens on failure
  // because EXPECT does not end the test.
  fs::current_path(work_);
  EXPECT_EQ(find_in_search_path("tool", "/nonexistent:"), fs::path("tool"));
  fs::current_path(before);
}

TEST_F(DoctorFiles, CodeCellsDownToFourLevels) {
  // deep.qmd lies four entries below work_ and is read; deeper.qmd lies five below and is not, so
  // only python is found.
  write("a/b/c/deep.qmd", "```{python}\n1\n```\n");
  write("a/b/c/d/deeper.qmd", "```{julia}\n1\n```\n");
  EXPECT_EQ(cells(), (CodeLanguages{.python = true}));
}

TEST_F(DoctorFiles, OnlyQmdOutsideHiddenEntries) {
  // Each file here is passed over: other extensions, an upper-case .QMD, a page in a hidden
  // directory, a hidden page, a page whose bytes are not UTF-8, and a directory named like a page.
  write("notes.md", "```{python}\n```\n");
  write("nb.ipynb", "```{python}\n```\n");
  write("page.Rmd", "```{r}\n```\n");
  write("page.QMD", "```{r}\n```\n");
  write(".hidden/page.qmd", "```{python}\n```\n");
  write("sub/.draft.qmd", "```{julia}\n```\n");
  write("bad.qmd", "\xff ```{julia}\n");
  fs::create_directories(work_ / "dir.qmd");
  EXPECT_EQ(cells(), CodeLanguages{});

  // Markers count mid-line and with text after the language name: the expectation takes ```{rust}
  // as an r cell and ```{julia #fig} as a julia one.
  write("x/y.qmd", "text ```{rust} and ```{julia #fig}\n");
  EXPECT_EQ(cells(), (CodeLanguages{.julia = true, .r = true}));
}

TEST_F(DoctorFiles, LinksAreNotFollowedIntoDirectories) {
  // The linked directory sits beside work_, not in it, so TearDown does not remove it; the test
  // removes it at its end.
  fs::path outside = work_.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "page.qmd") << "```{python}\n";
  fs::create_symlink(outside, work_ / "linked");
  EXPECT_EQ(cells(), CodeLanguages{});
  // A linked page itself is a page of the project.
  fs::create_symlink(outside / "page.qmd", work_ / "page.qmd");
  EXPECT_EQ(cells(), (CodeLanguages{.python = true}));
  fs::remove_all(outside);
}

TEST_F(DoctorFiles, FlagsAreOnlyEverSet) {
  write("a.qmd", "plain\n");
  // find_code_cells only ever sets flags: a page without cells leaves flags already true as they
  // were, so a caller must start from an empty CodeLanguages.
  CodeLanguages languages{.python = true, .julia = true, .r = true};
  find_code_cells(work_, languages);
  EXPECT_EQ(languages, (CodeLanguages{true, true, true}));
}

}  // namespace
}  // namespace vorb::cli
