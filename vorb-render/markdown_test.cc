#include "vorb-render/markdown.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

// A stand-in converter that refuses formulas holding "bad".
std::optional<std::string> fake_math(std::string_view tex, bool display) {
  if (tex.find("bad") != std::string_view::npos) return std::nullopt;
  return std::string(display ? "<math display=\"block\">" : "<math>") + std::string(tex) +
         "</math>";
}

TEST(RenderMarkdown, WritesCommonMarkHtmlWithMaths) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      // An inline formula is kept with the punctuation it touches, up to a blank.
      {"The expected surprise, $H(X)$.",
       "<p>The expected surprise, <span class=\"vorb-nobreak\"><math>H(X)</math>.</span></p>\n"},
      {"f ($x$), g(\"$y$\")'s or $z$ , $w$\u2019s.",
       "<p>f <span class=\"vorb-nobreak\">(<math>x</math>),</span> "
       "<span class=\"vorb-nobreak\">g(&quot;<math>y</math>&quot;)'s</span> or <math>z</math> , "
       "<span class=\"vorb-nobreak\"><math>w</math>\u2019s.</span></p>\n"},
      {"&lpar;$x$&rpar; [$y$]\n$z$",
       "<p><span class=\"vorb-nobreak\">(<math>x</math>)</span> "
       "<span class=\"vorb-nobreak\">[<math>y</math>]</span>\n<math>z</math></p>\n"},
      {"$$x^2$$.", "<p><math display=\"block\">x^2</math>.</p>\n"},
      {"Broken $a<bad$, *$x$*, `$y$`.",
       "<p>Broken <code>a&lt;bad</code>, <em><math>x</math></em>, <code>$y$</code>.</p>\n"},
      {"$$x^2$$", "<p><math display=\"block\">x^2</math></p>\n"},
      {"Broken $a<bad$ here", "<p>Broken <code>a&lt;bad</code> here</p>\n"},
      {"| a | b |\n|---|---|\n| 1 | 2 |", "<p>| a | b |\n|---|---|\n| 1 | 2 |</p>\n"},
      {"~~old~~ and -- \"quoted\"", "<p>~~old~~ and -- &quot;quoted&quot;</p>\n"},
      {"note[^1]", "<p>note[^1]</p>\n"},
      {"", ""},
      {"An <em>inline</em> tag", "<p>An <em>inline</em> tag</p>\n"},
      {"*a* **b** `c`", "<p><em>a</em> <strong>b</strong> <code>c</code></p>\n"},
      {"[x](http://e.com/a b 'T')", "<p>[x](http://e.com/a b 'T')</p>\n"},
      {"[x](<http://e.com/a b> \"T\")",
       "<p><a href=\"http://e.com/a%20b\" title=\"T\">x</a></p>\n"},
      {"![alt *text*](i.png)", "<p><img src=\"i.png\" alt=\"alt text\" /></p>\n"},
      {"- a\n- b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
      {"- a\n\n- b", "<ul>\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
      {"3. x", "<ol start=\"3\">\n<li>x</li>\n</ol>\n"},
      {"# H\n\n> q", "<h1>H</h1>\n<blockquote>\n<p>q</p>\n</blockquote>\n"},
      {"```py\nx < 1\n```", "<pre><code class=\"language-py\">x &lt; 1\n</code></pre>\n"},
      {"a  \nb", "<p>a<br />\nb</p>\n"},
      {"&#65; &copy; &amp; &lt;", "<p>A \u00a9 &amp; &lt;</p>\n"},
      {"&foo; &notit; &semi; &AElig;", "<p>&amp;foo; &amp;notit; ; \u00c6</p>\n"},
      {"&#0; &#xD800; &#X22;", "<p>\ufffd \ufffd &quot;</p>\n"},
      {"[x](/a&amp;b?c=&quot;1&quot; \"T &amp; &copy;\")",
       "<p><a href=\"/a&amp;b?c=%221%22\" title=\"T &amp; \u00a9\">x</a></p>\n"},
      {"![a](i&#x20;j.png)", "<p><img src=\"i%20j.png\" alt=\"a\" /></p>\n"},
      {"<div>\nraw\n</div>", "<div>\nraw\n</div>\n"},
      {"***", "<hr />\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_markdown_with(c.markdown, fake_math), c.html) << c.markdown;
}

}  // namespace
}  // namespace vorb::render
