/*
 * Checks markup escaping: the single quote is never escaped, Keep spares the double quote,
 * non-ASCII passes unchanged, and appending keeps earlier content.
 */
#include "vorb-base/markup.h"

#include <gtest/gtest.h>

namespace vorb::base {
namespace {

TEST(Markup, EscapesTheMarkupCharacters) {
  EXPECT_EQ(escape_markup(R"(a<b>&"c"')"), "a&lt;b&gt;&amp;&quot;c&quot;'");
  EXPECT_EQ(escape_markup(R"(a<b>&"c")", Quotes::Keep), R"(a&lt;b&gt;&amp;"c")");
  EXPECT_EQ(escape_markup("plain é"), "plain é");
  std::string out = "x";
  append_escaped_markup(out, "&");
  EXPECT_EQ(out, "x&amp;");
}

}  // namespace
}  // namespace vorb::base
