/*
 * Tests collect_includes against real files in a temporary directory for each test. It covers the
 * argument forms, nested and cyclic includes, and unclosed shortcodes or missing files.
 */
#include "vorb-render/includes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorb::render {
namespace {

namespace fs = std::filesystem;

class IncludesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name give each test its own tree.
    root_ = fs::temp_directory_path() /
            ("vorb-includes-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears any tree left by an earlier run.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const std::string& rel, const std::string& text) {
    // Creates parent directories for nested paths such as "sub/c.qmd".
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }
  fs::path root_;
};

TEST_F(IncludesTest, ResolvesRelativeRootedAndQuotedArguments) {
  write("chapters/intro.qmd",
        "{{< include _setup.qmd >}}\n{{< include '../common/defs.qmd' >}}\n"
        "{{< include \"./notes.qmd\" >}}\n{{< include /top.qmd >}}\n"
        "{{< include ../../outside.qmd >}}\n{{<include>}}\n");
  // "../../outside.qmd" climbs above the root and is dropped; the bare "{{<include>}}" contributes
  // "chapters".
  EXPECT_EQ(collect_includes(root_, "chapters/intro.qmd"),
            (std::vector<std::string>{"chapters", "chapters/_setup.qmd", "chapters/notes.qmd",
                                      "common/defs.qmd", "top.qmd"}));
}

TEST_F(IncludesTest, FollowsNestedIncludesOnceAndEndsOnCycles) {
  write("index.qmd", "{{< include b.qmd >}} {{< include a.qmd >}}");
  write("a.qmd", "{{< include b.qmd >}}{{< include index.qmd >}}");
  write("b.qmd", "{{< include a.qmd >}}{{< include sub/c.qmd >}}");
  write("sub/c.qmd", "{{< include d.qmd >}}");
  // index.qmd appears because a.qmd includes it, and "d.qmd" resolves inside sub because sub/c.qmd
  // includes it.
  EXPECT_EQ(collect_includes(root_, "index.qmd"),
            (std::vector<std::string>{"a.qmd", "b.qmd", "index.qmd", "sub/c.qmd", "sub/d.qmd"}));
}

TEST_F(IncludesTest, UnclosedShortcodeEndsTheScanAndMissingFilesAreRecorded) {
  // The text between a "{{<" and the next ">}}" is one shortcode, whatever it holds.
  write("index.qmd", "{{< include missing.qmd >}} {{< include x.qmd {{< include y.qmd >}}");
  // missing.qmd is listed though absent; the second shortcode runs to the first ">}}", which
  // produces the odd path.
  EXPECT_EQ(collect_includes(root_, "index.qmd"),
            (std::vector<std::string>{"missing.qmd", "x.qmd {{< include y.qmd"}));
  write("p.qmd", "{{< include a.qmd >}} {{< include b.qmd");
  // The unclosed second shortcode ends the scan, so b.qmd is never seen.
  EXPECT_EQ(collect_includes(root_, "p.qmd"), (std::vector<std::string>{"a.qmd"}));
  // A missing source is not scanned and yields nothing.
  EXPECT_TRUE(collect_includes(root_, "nothing.qmd").empty());
}

}  // namespace
}  // namespace vorb::render
