/*
 * Checks strip_ansi, progress_file and QuartoLogReader on literal input. The tests cover which
 * escape sequences go, which bracketed counts make a progress line, and what diagnostic each kind
 * of line gives for the current file. They also cover what failure() reports as file, reason and
 * cause.
 */
#include "vorb-render/quarto_output.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

using core::Diagnostic;

TEST(StripAnsi, RemovesCsiSequencesOnly) {
  // A sequence cut off before its letter is removed to the end of the text; an ESC not followed by
  // '[', or at the very end, is kept.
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
  // Spaces and a '+' inside the brackets are accepted, and a progress line naming no file gives an
  // empty name rather than none.
  EXPECT_EQ(progress_file("[ 3/10] posts/first-post.qmd"), "posts/first-post.qmd");
  EXPECT_EQ(progress_file("[+1/2] a.qmd"), "a.qmd");
  EXPECT_EQ(progress_file("[3/10]"), "");
  // 4294967296 is 2^32, one above the largest count accepted.
  for (const char* bad : {"[3-10] x.qmd", "[a/10] x.qmd", "[3/10 x.qmd", "[/10] x", "[+/1] x",
                          "[-1/2] x", "[4294967296/1] x", "3/10] x"}) {
    EXPECT_EQ(progress_file(bad), std::nullopt) << bad;
  }
}

TEST(QuartoLogReader, ClassifiesLinesForTheCurrentFile) {
  QuartoLogReader reader;
  // Traced: the first warning has no file, and "vorb-filter:" alone gives an empty warning. A
  // "WARNING (…):" head is cut only when the message starts with '(' and holds "):", so "x (y): z"
  // and "(a) b" stay whole. An ERROR head is never cut, and "ERRORS" is an error saying "S".
  // "[bad] c.qmd" and "INFO nothing" give no diagnostic.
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
  // "[bad] c.qmd" is not a progress line, so b.qmd is still current.
  EXPECT_EQ(reader.current_file(), b);
}

// What a failure report names: the page of the first error and the first line of that page's own
// output that says something (not a progress line, a warning or a blank line).
TEST(QuartoLogReader, FailureNamesThePageAndTheFirstLineOfItsReason) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> file;
    std::string reason;
    std::vector<std::string> cause;
  };
  const Case cases[] = {
      {"Pandoc's reason before Quarto's summary line",
       {"[1/3] ok.qmd", "WARNING: careful", "[2/3] broken-yaml.qmd", "WARNING: first",
        "  YAML parse exception at line 3, column 0,  ",
        "while scanning a quoted scalar:", "ERROR: pandoc failed on broken-yaml.qmd (exit 64)",
        "[3/3] later.qmd", "ERROR: a later page"},
       "broken-yaml.qmd",
       "YAML parse exception at line 3, column 0",
       {"while scanning a quoted scalar:", "ERROR: pandoc failed on broken-yaml.qmd (exit 64)"}},
      {"an error line is its own reason",
       {"[1/2] a.qmd", "[WARNING] Could not fetch x", "",
        "ERROR: YAMLError: bad indent at line 4:"},
       "a.qmd",
       "YAMLError: bad indent at line 4",
       {}},
      {"the filter's own error",
       {"[1/1] a.qmd", "vorb-filter: error: `x` is not a tier"},
       "a.qmd",
       "`x` is not a tier",
       {}},
      {"a page's lines only: an earlier page's text is not the reason",
       {"[1/2] a.qmd", "some note", "[2/2] b.qmd", "ERROR:"},
       "b.qmd",
       "",
       {}},
      {"before any page",
       {"ERROR: extension vorb not found"},
       std::nullopt,
       "extension vorb not found",
       {}},
      {"no error line: the last page and its first line",
       {"[1/2] a.qmd", "[2/2] b.qmd", "Killed", "more"},
       "b.qmd",
       "Killed",
       {"more"}},
      {"nothing said", {"[1/1] a.qmd", "WARNING: only this"}, "a.qmd", "", {}},
      {"the cause under a filter's failure, without its stack trace",
       {"[1/1] index.qmd", "Error running filter vorb-pre.lua:",
        "PandocFilterError \"vorb\" \"Could not find executable vorb\"",
        "stack traceback:", "vorb-pre.lua:3: in function 'Pandoc'", "\t[C]: in ?"},
       "index.qmd",
       "Error running filter vorb-pre.lua",
       {"PandocFilterError \"vorb\" \"Could not find executable vorb\""}},
      {"the last three, escaped and cut",
       {"[1/1] a.qmd", "boom", "one", "two", "three", "\x1b[2Jfour " + std::string(400, 'x')},
       "a.qmd",
       "boom",
       {"two", "three", "\\x1b[2Jfour " + std::string(300 - 12, 'x') + "\u2026"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh reader per case, since a reader keeps its first error and its line counts.
    QuartoLogReader reader;
    for (const auto& line : c.lines) reader.add_line(line);
    RenderFailure failure = reader.failure();
    EXPECT_EQ(failure.file, c.file);
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_EQ(failure.cause, c.cause);
  }
}

}  // namespace
}  // namespace vorb::render
