/*
 * Tests the terminal printers by pointing standard error, for the length of one call, at a pipe or
 * a pseudo-terminal and reading back the exact bytes written, so colour decisions are checked both
 * ways whatever the test's own standard error is. kPrinters pairs each printer call with its plain
 * and coloured output; shell_quote and has_control are checked on fixed strings.
 */
#include "vorb-cli/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vorb::cli {
namespace {

TEST(Paint, NoColorInAnyFormTurnsColourOff) {
  // The empty value is included: presence alone turns colour off.
  for (const char* value : {"", "1", "false"}) {
    setenv("NO_COLOR", value, 1);
    EXPECT_EQ(paint("1;32", "\u2713"), "\u2713") << "NO_COLOR=" << value;
  }
  unsetenv("NO_COLOR");
}

TEST(Paint, ColourOnlyOnATerminal) {
  unsetenv("NO_COLOR");
  // The outcome depends on where the test runner's standard error points, so each branch has its
  // own expectation.
  if (isatty(STDERR_FILENO)) {
    EXPECT_EQ(paint("1;32", "\u2713"), "\x1b[1;32m\xE2\x9C\x93\x1b[0m");
  } else {
    EXPECT_EQ(paint("1;32", "\u2713"), "\u2713");
  }
}

// Runs `print` with standard error pointing at `fd` and returns what the non-blocking `read_fd`
// then holds.
std::string stderr_of(int fd, int read_fd, const std::function<void()>& print) {
  // Flushes stdio's buffer first so nothing buffered earlier lands in the captured stream.
  fflush(stderr);
  // The real standard error is kept in a duplicate and restored after the call, so later output
  // goes where it did before.
  int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  print();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(read_fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

struct PrinterCase {
  std::function<void()> print;
  const char* plain;
  const char* coloured;
};

// The empty message still gets its blank after the label, line feeds and tabs inside a message
// stay, and only the label is coloured except with print_dimmed, which colours the whole line.
const PrinterCase kPrinters[] = {
    {[] { print_note(""); }, "note: \n", "\x1b[1;34mnote:\x1b[0m \n"},
    {[] { print_ok("done"); }, "\u2713 done\n", "\x1b[1;32m\xE2\x9C\x93\x1b[0m done\n"},
    {[] { print_warning("two\nlines"); }, "warning: two\nlines\n",
     "\x1b[1;33mwarning:\x1b[0m two\nlines\n"},
    {[] { print_error("a: b: c"); }, "error: a: b: c\n", "\x1b[1;31merror:\x1b[0m a: b: c\n"},
    {[] { print_dimmed("quarto says"); }, "quarto says\n", "\x1b[2mquarto says\x1b[0m\n"},
    // What a message quotes from a page or a child can neither drive the terminal nor reorder or
    // hide what follows; its line breaks and tabs stay.
    {[] { print_warning("lang ar\u202eEG\u2066\u200e\u061c\u200b\x1b[2J\n\tnext"); },
     "warning: lang ar\\u202eEG\\u2066\\u200e\\u061c\\u200b\\x1b[2J\n\tnext\n",
     "\x1b[1;33mwarning:\x1b[0m lang ar\\u202eEG\\u2066\\u200e\\u061c\\u200b\\x1b[2J\n\tnext\n"},
    {[] { print_dimmed("  bad \u202e"); }, "  bad \\u202e\n", "\x1b[2m  bad \\u202e\x1b[0m\n"},
};

TEST(Printers, PlainWhenStandardErrorIsAPipe) {
  unsetenv("NO_COLOR");
  for (const auto& c : kPrinters) {
    int pipe_fds[2];
    // A fresh pipe per case so one case's leftovers cannot reach the next.
    ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
    std::string out = stderr_of(pipe_fds[1], pipe_fds[0], c.print);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_EQ(out, c.plain);
  }
}

// Only the label is painted, and only when standard error is a terminal and NO_COLOR is absent.
TEST(Printers, LabelColouredOnATerminal) {
  // Every printer runs twice, with NO_COLOR unset and then set to empty, on a pseudo-terminal so
  // that isatty holds.
  for (bool no_color : {false, true}) {
    if (no_color) {
      setenv("NO_COLOR", "", 1);
    } else {
      unsetenv("NO_COLOR");
    }
    for (const auto& c : kPrinters) {
      int master, slave;
      termios raw{};
      cfmakeraw(&raw);  // no "\n" to "\r\n" translation
      // The slave side becomes standard error, so isatty is true for it; the master side reads
      // back what the printer wrote.
      ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
      // Non-blocking so stderr_of's read loop stops at the end of the output.
      fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
      std::string out = stderr_of(slave, master, c.print);
      close(slave);
      close(master);
      EXPECT_EQ(out, no_color ? c.plain : c.coloured) << "NO_COLOR set: " << no_color;
    }
  }
  // NO_COLOR is left unset for later tests.
  unsetenv("NO_COLOR");
}

TEST(ShellQuote, OneWordThatASingleQuoteCannotEnd) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", R"('it'\''s')"},
      {"''", R"(''\'''\''')"},
      {"$(touch f) `x` \"q\" \\", R"('$(touch f) `x` "q" \')"},
  };
  // The last case keeps $(), backquotes, double quotes and a backslash literal; only the single
  // quote needs escaping.
  for (const auto& c : cases) EXPECT_EQ(shell_quote(c.text), c.quoted) << c.text;
}

TEST(HasControl, ControlCharactersAndBytesThatAreNotUtf8) {
  // é is valid UTF-8 and shell characters are not control characters, so nothing here is escaped.
  EXPECT_FALSE(has_control("caf\u00e9 $(x) 'q'"));
  for (const char* text : {"a\x1b[2J", "a\x07", "a\n", "a\t", "\u009b", "\xff", "a\x7f"})
    EXPECT_TRUE(has_control(text)) << text;
}

}  // namespace
}  // namespace vorb::cli
