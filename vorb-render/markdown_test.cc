/*
 * Checks render_markdown_with against a table of Markdown inputs and their exact expected HTML,
 * with fake_math as the converter so each formula's output shows as a plain math element. The
 * cases cover four areas. Inline formulas take the punctuation they touch into a vorb-nobreak
 * span. Display maths is marked as such. Refused formulas fall back to code. Tables,
 * strikethrough, footnotes and smart punctuation stay literal, and CommonMark details such as
 * entities, link destinations and raw HTML follow the reference writer.
 */
#include "vorb-render/markdown.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

// A stand-in converter that refuses formulas holding "bad".
std::optional<std::string> fake_math(std::string_view tex, bool display) {
  // Refusal is keyed to a substring so a case can force the fallback path. "a<bad" gives none, and
  // the renderer must show the source escaped inside a code element, as the "Broken" cases expect.
  if (tex.find("bad") != std::string_view::npos) return std::nullopt;
  // The display flag shows as the display="block" attribute, so the cases can tell $$...$$ from
  // $...$ in the output.
  return std::string(display ? "<math display=\"block\">" : "<math>") + std::string(tex) +
         "</math>";
}

TEST(RenderMarkdown, WritesCommonMarkHtmlWithMaths) {
  // Worked example from the second case: in "f ($x$), g(...)" the span around x takes the opening
  // parenthesis and the closing parenthesis with its comma. $z$ gets no span because blanks
  // separate it from the text on both sides.
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      // An inline formula is kept with the punctuation it touches and what no line may break from
      // that, and nothing more.
      {"The expected surprise, $H(X)$.",
       "<p>The expected surprise, <span class=\"vorb-nobreak\"><math>H(X)</math>.</span></p>\n"},
      {"f ($x$), g(\"$y$\")'s or $z$ , $w$\u2019s.",
       "<p>f <span class=\"vorb-nobreak\">(<math>x</math>),</span> "
       "<span class=\"vorb-nobreak\">g(&quot;<math>y</math>&quot;)'s</span> or <math>z</math> , "
       "<span class=\"vorb-nobreak\"><math>w</math>\u2019s.</span></p>\n"},
      {"\u3042\u308B\u300C$P(A)$\u300D\u3068\u66F8\u304F\u3002",
       "<p>\u3042\u308B<span class=\"vorb-nobreak\">\u300C<math>P(A)</math>\u300D</span>"
       "\u3068\u66F8\u304F\u3002</p>\n"},
      {"\u51FD\u6570\uFF08$f$\uFF09\u7684$x$\u3002",
       "<p>\u51FD\u6570<span class=\"vorb-nobreak\">\uFF08<math>f</math>\uFF09</span>\u7684"
       "<span class=\"vorb-nobreak\"><math>x</math>\u3002</span></p>\n"},
      {"$x$\"$y$\u300D\u3068\u300C$z$",
       "<p><span class=\"vorb-nobreak\"><math>x</math>&quot;<math>y</math>\u300D</span>\u3068"
       "<span class=\"vorb-nobreak\">\u300C<math>z</math></span></p>\n"},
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
  // The input is streamed after a failure so the failing case can be picked out of the table.
  // Expected strings include each block's trailing newline, so a spacing change also fails.
  for (const auto& c : cases)
    EXPECT_EQ(render_markdown_with(c.markdown, fake_math), c.html) << c.markdown;
}

}  // namespace
}  // namespace vorb::render
