#include "vorb-cli/diagnostics.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace vorb::cli {
namespace {

using core::Diagnostic;

// Each input is a list of diagnostics written "E|W file message" (file "-" for none, "''" for an
// empty one); the expected output lists the printed lines.
Diagnostic d(const std::string& spec) {
  size_t a = spec.find(' '), b = spec.find(' ', a + 1);
  std::string file = spec.substr(a + 1, b - a - 1);
  std::optional<std::string> f;
  if (file != "-") f = file == "''" ? "" : file;
  std::string message = spec.substr(b + 1);
  return spec[0] == 'E' ? Diagnostic::error(message, f) : Diagnostic::warning(message, f);
}

std::vector<std::string> printed(const std::vector<std::string>& specs) {
  std::vector<Diagnostic> input;
  for (const auto& s : specs) input.push_back(d(s));
  const std::vector<Diagnostic> before = input;
  std::vector<std::string> lines;
  for (const auto* p : diagnostics_in_print_order(input)) lines.push_back(format_diagnostic(*p));
  EXPECT_EQ(input, before) << "the caller's sequence is left as it was";
  return lines;
}

TEST(PrintDiagnostics, Order) {
  setenv("NO_COLOR", "", 1);
  struct Case {
    std::vector<std::string> input;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {}},
      // The file decides first: no file before any file, whatever the severity.
      {{"E a.qmd broken", "W - loose"}, {"warning: loose\n", "error: a.qmd: broken\n"}},
      // Within one file errors come first; equal severities keep their input order.
      {{"W a.qmd w1", "E a.qmd e1", "W a.qmd w2"},
       {"error: a.qmd: e1\n", "warning: a.qmd: w1\n", "warning: a.qmd: w2\n"}},
      // Plain bytewise order of files: upper case first, a prefix before its continuations.
      {{"W a.qmd.bak x", "W a.qmd x", "W Z.qmd x"},
       {"warning: Z.qmd: x\n", "warning: a.qmd: x\n", "warning: a.qmd.bak: x\n"}},
      // Bytes compare unsigned: a non-ASCII file sorts after every ASCII one.
      {{"W \xC3\xA9.qmd x", "W z.qmd x"}, {"warning: z.qmd: x\n", "warning: \xC3\xA9.qmd: x\n"}},
      // Adjacent repeats are dropped, repeats that sorting does not bring together are not.
      {{"W a.qmd A", "W a.qmd A"}, {"warning: a.qmd: A\n"}},
      {{"W a.qmd A", "W a.qmd B", "W a.qmd A"},
       {"warning: a.qmd: A\n", "warning: a.qmd: B\n", "warning: a.qmd: A\n"}},
      // Sorting brings an error's repeat together across warnings in between.
      {{"E a.qmd A", "W a.qmd B", "E a.qmd A"}, {"error: a.qmd: A\n", "warning: a.qmd: B\n"}},
      // Same message and file, different severity: both, the error first.
      {{"W a.qmd A", "E a.qmd A"}, {"error: a.qmd: A\n", "warning: a.qmd: A\n"}},
      // An empty file is still a file.
      {{"W '' m", "W - m"}, {"warning: m\n", "warning: : m\n"}},
      // Format and control characters are escaped in the file and the message; line breaks are
      // kept in the message only.
      {{"W a\u202e\t.qmd `lang:\u202eEG`\n\tcause\u2067"},
       {"warning: a\\u202e\\x09.qmd: `lang:\\u202eEG`\n\tcause\\u2067\n"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(c.input), c.expected) << ::testing::PrintToString(c.input);
  }
  unsetenv("NO_COLOR");
}

}  // namespace
}  // namespace vorb::cli
