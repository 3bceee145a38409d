/*
 * Table test of check_relative_path through its message text; each case expects the first rule the
 * path breaks.
 */
#include "vorb-core/relative_path.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

// Returns "ok" for an accepted path, else the message for its error.
std::string check(std::string_view path) {
  auto error = check_relative_path(path);
  return error ? std::string(format_relative_path_error(*error)) : "ok";
}

TEST(CheckRelativePath, FirstFailingTestDecides) {
  // ".../.hidden/a.b" passes because only segments exactly "." or ".." are refused, and
  // "a\xc2\xa0" passes because C2 A0 lies above the C1 control range.
  const std::pair<std::string, std::string> cases[] = {
      {"macros.tex", "ok"},
      {"tex/macros.tex", "ok"},
      {".../.hidden/a.b", "ok"},
      {"", "path is empty"},
      {"/m.tex", "path is absolute"},
      {"C:/m.tex", "path is absolute"},
      {"a/b:c", "path is absolute"},
      {"tex\\m.tex", "path contains a backslash"},
      {"..\\m.tex", "path contains a backslash"},
      {"a\tb", "path contains a control character"},
      {"a\nb", "path contains a control character"},
      {"a\x7f", "path contains a control character"},
      {"a\xc2\x85", "path contains a control character"},
      {"a\xc2\xa0", "ok"},
      {"../m.tex", "path contains `..` or `.`"},
      {"./m.tex", "path contains `..` or `.`"},
      {"a/../b//c", "path contains `..` or `.`"},
      {"tex//m.tex", "path contains an empty segment"},
      {"tex/", "path contains an empty segment"},
      {"a//../b", "path contains an empty segment"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(check(path), expected) << path;
}

}  // namespace
}  // namespace vorb::core
