/*
 * Tests the writer's rules: the class comes last and is trimmed, attributes and texts are escaped,
 * markers appear only between adjacent texts, and void and empty elements are written correctly.
 */
#include "vorb-site/html_writer.h"

#include <gtest/gtest.h>

namespace vorb::site {
namespace {

TEST(HtmlWriter, ClassIsWrittenLastAndTrimmed) {
  HtmlWriter w;
  w.tag("a").cls("  x y ").attr("href", "/a").attr("rel", "next").open();
  w.close("a");
  EXPECT_EQ(w.str(), R"(<a href="/a" rel="next" class="x y"></a>)");
}

TEST(HtmlWriter, EscapesAttributesAndTexts) {
  HtmlWriter w;
  w.tag("p").attr("title", R"(a"b<c>&d)").open();
  w.text(R"(a"b<c>&d)");
  w.close("p");
  EXPECT_EQ(w.str(), R"(<p title="a&quot;b&lt;c&gt;&amp;d">a"b&lt;c&gt;&amp;d</p>)");
}

// "a" then "" gives "a<!> ". Tags, close(), marker() and raw() all reset the text state, so only
// "f" then "g" gain another marker.
TEST(HtmlWriter, MarkersStandBetweenAdjacentTextsOnly) {
  HtmlWriter w;
  w.text("a");
  w.text("");
  w.tag("b").open();
  w.text("c");
  w.close("b");
  w.text("d");
  w.marker();
  w.text("e");
  w.raw("<i></i>");
  w.text("f");
  w.text("g");
  EXPECT_EQ(w.str(), "a<!> <b>c</b>d<!>e<i></i>f<!>g");
}

TEST(HtmlWriter, VoidAndEmptyElements) {
  HtmlWriter w;
  w.tag("input").attr("type", "checkbox").cls("t").void_element();
  w.tag("label").attr("for", "x").empty();
  EXPECT_EQ(w.str(), R"(<input type="checkbox" class="t"><label for="x"></label>)");
}

}  // namespace
}  // namespace vorb::site
