#include "vorb-render/quarto_output.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

using core::Diagnostic;

TEST(StripAnsi, RemovesCsiSequencesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[1;31merror\x1b[0m", "error"},
      {"\x1b[2K", ""},
      {"\x1b[31", ""},
      {"a\x1b] b", "a\x1b] b"},
      {"end\x1b", "end\x1b"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.in), c.out) << c.in;
}

TEST(ProgressFile, AcceptsOnlyCountPairs) {
  EXPECT_EQ(progress_file("[ 3/10] posts/first-post.qmd"), "posts/first-post.qmd");
  EXPECT_EQ(progress_file("[+1/2] a.qmd"), "a.qmd");
  EXPECT_EQ(progress_file("[3/10]"), "");
  for (const char* bad : {"[3-10] x.qmd", "[a/10] x.qmd", "[3/10 x.qmd", "[/10] x", "[+/1] x",
                          "[-1/2] x", "[4294967296/1] x", "3/10] x"}) {
    EXPECT_EQ(progress_file(bad), std::nullopt) << bad;
  }
}

TEST(QuartoLogReader, ClassifiesLinesForTheCurrentFile) {
  QuartoLogReader reader;
  for (const char* line : {
           "WARNING: before any file",
           "[1/2] a.qmd",
           "vorb-filter:   unknown glossary term",
           "vorb-filter:",
           "vorb-filter: error:  `vorb.access: x` is not a tier",
           "WARNING (main.lua:412): Unable to resolve crossref fig-x",
           "WARNING x (y): z",
           "WARNING: (a) b",
           "[2/2] b.qmd",
           "ERROR (foo.lua:3): boom",
           "  WARNING: x  ",
           "ERRORS",
           "[bad] c.qmd",
           "INFO nothing",
       }) {
    reader.add_line(line);
  }
  std::optional<std::string> a = "a.qmd", b = "b.qmd";
  EXPECT_EQ(reader.diagnostics(), (std::vector<Diagnostic>{
                                      Diagnostic::warning("before any file"),
                                      Diagnostic::warning("unknown glossary term", a),
                                      Diagnostic::warning("", a),
                                      Diagnostic::error("`vorb.access: x` is not a tier", a),
                                      Diagnostic::warning("Unable to resolve crossref fig-x", a),
                                      Diagnostic::warning("x (y): z", a),
                                      Diagnostic::warning("(a) b", a),
                                      Diagnostic::error("(foo.lua:3): boom", b),
                                      Diagnostic::warning("x", b),
                                      Diagnostic::error("S", b),
                                  }));
  EXPECT_EQ(reader.current_file(), b);
}

TEST(QuartoLogReader, KeepsTheLastFortyLinesUntrimmed) {
  QuartoLogReader reader;
  for (int i = 1; i <= 100; ++i) reader.add_line("  line " + std::to_string(i));
  std::string expected;
  for (int i = 61; i <= 100; ++i) expected += (i > 61 ? "\n" : "") + ("  line " + std::to_string(i));
  EXPECT_EQ(reader.tail(), expected);
}

}  // namespace
}  // namespace vorb::render
