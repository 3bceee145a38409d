/*
 * Checks that trimming follows the Unicode White_Space property, and that HTML escaping handles
 * "&" first.
 */
#include "vorb-postproc/text.h"

#include <gtest/gtest.h>

#include "vorb-postproc/escape.h"

namespace vorb::postproc {
namespace {

TEST(TrimWhiteSpace, UsesTheUnicodeProperty) {
  EXPECT_EQ(trim_white_space(" \t\n a b \r\f\v"), "a b");
  EXPECT_EQ(trim_white_space("\u00A0\u2028x\u3000\u0085"), "x");
  EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space_start("  x "), "x ");
  // The invalid byte \xFF is not white space, so trimming from the end stops in front of it.
  EXPECT_EQ(trim_white_space_end("  x \xFF "), "  x \xFF");
}

TEST(EscapeHtml, EscapesAmpersandFirst) {
  EXPECT_EQ(escape_html("a < b & c > d"), "a &lt; b &amp; c &gt; d");
  // Because "&" is escaped first, an existing reference is escaped again instead of being kept as
  // a reference.
  EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
  // escape_html leaves both quote kinds alone; escape_attribute escapes double quotes but not
  // single ones.
  EXPECT_EQ(escape_html("\"it's\""), "\"it's\"");
  EXPECT_EQ(escape_attribute("\"a&b'\""), "&quot;a&amp;b'&quot;");
}

}  // namespace
}  // namespace vorb::postproc
