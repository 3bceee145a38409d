#include "vorb-cli/build_step.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace vorb::cli {
namespace {

struct SinkCase {
  bool verbose;
  std::string line;
  std::string printed;  // what reaches standard error, without colour
};

class QuartoMessageSinkTest : public ::testing::TestWithParam<SinkCase> {};

TEST_P(QuartoMessageSinkTest, PrintsTrimmedIndentedOrDrops) {
  // Captured standard error is no console, so the line comes without colour.
  ::testing::internal::CaptureStderr();
  quarto_message_sink(GetParam().verbose, GetParam().line);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, QuartoMessageSinkTest,
    ::testing::Values(
        SinkCase{false, "[ 3/10] chapters/02-methods.qmd", "  [ 3/10] chapters/02-methods.qmd\n"},
        SinkCase{false, "Output created: index.html", ""},
        SinkCase{false, "[WARNING] Could not fetch resource",
                 "  [WARNING] Could not fetch resource\n"},
        SinkCase{false, "[1/3]", ""}, SinkCase{false, " \t[1/3] a.qmd  ", "  [1/3] a.qmd\n"},
        SinkCase{false, "\u3000[1/3] a.qmd\u00a0", "  [1/3] a.qmd\n"},
        SinkCase{false, "x [1/3] a.qmd", ""},
        SinkCase{true, "  Output created: index.html ", "  Output created: index.html\n"},
        SinkCase{true, "[1/3]", "  [1/3]\n"}, SinkCase{true, " \t ", ""},
        SinkCase{false, "\u2003", ""}, SinkCase{true, "", ""}));

TEST(WorkDir, IsAFreshHiddenDirectoryRemovedWithItsContents) {
  std::filesystem::path path;
  {
    WorkDir work;
    path = work.path();
    std::string name = path.filename().string();
    ASSERT_EQ(name.size(), 10u) << name;
    EXPECT_EQ(name.substr(0, 4), ".tmp");
    for (char c : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::create_directories(path / "src" / "deep");
    WorkDir other;
    EXPECT_NE(other.path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace vorb::cli
