#include "vorb-cli/terminal.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace vorb::cli {
namespace {

TEST(Paint, NoColorInAnyFormTurnsColourOff) {
  for (const char* value : {"", "1", "false"}) {
    setenv("NO_COLOR", value, 1);
    EXPECT_EQ(paint("1;32", "\u2713"), "\u2713") << "NO_COLOR=" << value;
  }
  unsetenv("NO_COLOR");
}

TEST(Paint, ColourOnlyOnATerminal) {
  unsetenv("NO_COLOR");
  if (isatty(STDERR_FILENO)) {
    EXPECT_EQ(paint("1;32", "\u2713"), "\x1b[1;32m\xE2\x9C\x93\x1b[0m");
  } else {
    EXPECT_EQ(paint("1;32", "\u2713"), "\u2713");
  }
}

}  // namespace
}  // namespace vorb::cli
