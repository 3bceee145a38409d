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
  EXPECT_EQ(trim_white_space_end("  x \xFF "), "  x \xFF");
}

TEST(ShortenForMessage, CutsAfterSixtyCharacters) {
  const std::string sixty(60, 'a');
  EXPECT_EQ(shorten_for_message(sixty), sixty);
  EXPECT_EQ(shorten_for_message(sixty + "b"), sixty + "\u2026");
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\u00E9";
  EXPECT_EQ(shorten_for_message(wide), wide);  // 120 bytes, 60 characters
  EXPECT_EQ(shorten_for_message(wide + "\u00E9"), wide + "\u2026");
  EXPECT_EQ(shorten_for_message(""), "");
}

TEST(EscapeHtml, EscapesAmpersandFirst) {
  EXPECT_EQ(escape_html("a < b & c > d"), "a &lt; b &amp; c &gt; d");
  EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_html("\"it's\""), "\"it's\"");
  EXPECT_EQ(escape_attribute("\"a&b'\""), "&quot;a&amp;b'&quot;");
}

}  // namespace
}  // namespace vorb::postproc
