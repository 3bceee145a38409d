#include "vorb-render/text_direction.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

TEST(TextDirection, FirstStrongCharacterOfText) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Hello", "ltr"},
           {"\u0645\u0631\u062D\u0628\u0627", "rtl"},  // Arabic letters (AL)
           {"\u05E9\u05DC\u05D5\u05DD", "rtl"},        // Hebrew (R)
           {"12, (3) \u0645 x", "rtl"},                // digits and punctuation are weak or neutral
           {"\xFF\xFE"
            "abc",
            "ltr"},  // ill-formed bytes are skipped
           {"\u65E5\u672C", "ltr"},
           {"123 + 4", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(first_strong_direction(c.text), c.expected) << c.text;
  }
}

TEST(TextDirection, ProseOfTheBodyDecides) {
  struct Case {
    std::string_view html;
    std::optional<std::string> expected;
    std::string_view page_lang = "";
  };
  for (const Case& c : std::initializer_list<Case>{
           {"<p>\u0645\u0631\u062D\u0628\u0627 x</p>", "rtl"},
           // A formula, code, a script or an element with its own direction before the prose.
           {"<p><math><mi>x</mi></math> \u0645</p>", "rtl"},
           {"<pre><code>print(1)</code></pre><p>\u0645</p>", "rtl"},
           {"<p><code>x</code>, <kbd>K</kbd> \u05E9</p>", "rtl"},
           {"<script>var a = 'x';</script><style>p { color: red }</style>\u0645", "rtl"},
           {"<span dir=\"ltr\">Latin <b>bold</b></span> \u0645", "rtl"},
           // Nested elements of the skipped name end where theirs does.
           {"<svg><g><svg>a</svg>b</g></svg>\u0645", "rtl"},
           // A void element with a dir skips nothing after it.
           {"<img dir=\"ltr\" alt=\"x\"><br dir=\"rtl\">Latin", "ltr"},
           {"<p>Latin \u0645</p>", "ltr"},
           {"<p><math><mi>x</mi></math></p>", std::nullopt},
           // The build's words marked in another language than the page's (a callout's title, a
           // caption's label and number) are not the author's; text in the page's own is.
           {"<div class=\"markdown-alert\"><p><span lang=\"en\">Note</span></p><p>\u0645</p></div>",
            "rtl", "ar"},
           {"<figure><img alt=\"x\"><figcaption><span lang=\"en\">Figure</span> 1: \u0645"
            "</figcaption></figure>",
            "rtl", "ar-EG"},
           {"<p><span lang=\"EN-GB\">Note</span> 2024 <span lang=\"ar\">\u0645</span></p>", "rtl",
            "ar"},
           {"<div lang=\"ar-SA\"><p>\u0645</p></div>", "rtl", "ar"},
           {"<p><span lang=\"ar\">\u0645</span></p><p>Latin</p>", "ltr", "en"},
           // Without a page language a marked word is the page's text like any other.
           {"<p><span lang=\"en\">Note</span> \u0645</p>", "ltr"},
       }) {
    EXPECT_EQ(first_strong_direction_of_html(c.html, c.page_lang), c.expected) << c.html;
  }
}

TEST(TextDirection, AutoIsResolvedOnceFromTitleThenBody) {
  EXPECT_EQ(resolve_auto_direction("\u0645\u0631\u062D\u0628\u0627", "<p>Latin</p>", ""), "rtl");
  EXPECT_EQ(resolve_auto_direction("Title", "<p>\u0645</p>", ""), "ltr");
  EXPECT_EQ(resolve_auto_direction("2024", "<p>\u0645</p>", ""), "rtl");
  EXPECT_EQ(resolve_auto_direction("", "<p>1 + 1</p>", ""), "ltr");
  EXPECT_EQ(
      resolve_auto_direction("2024", "<p><span lang=\"en\">Note</span></p><p>\u0645</p>", "ar"),
      "rtl");
}

}  // namespace
}  // namespace vorb::render
