/*
 * Tests the three text helpers of tooltips through tables of inputs and expected outputs. One
 * table covers inline_block_html's flattening of blocks and its cut at the first non-phrasing
 * element. Another covers the accepted and rejected forms of decode_entities. Two tests cover
 * render_tip_entry's button for a first web link. The button is checked by its fixed start, the
 * link between them and its closing tags, so the icon's path data is not pinned down.
 */
#include "vorb-postproc/tip_entry.h"

#include <gtest/gtest.h>

namespace vorb::postproc {
namespace {

TEST(InlineBlockHtml, MakesBlocksInline) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p>First.</p> <p>Second.</p>", "First.<br> Second."},
      {"<div class=\"csl-entry\">A.</div>", "<span class=\"csl-entry\">A.</span>"},
      {"<p>A</p><p>B</p>", "A<br>B"},
      {"x<br><br>  ", "x"},
      {"A<br> <br>", "A<br>"},
      {"", ""},
      {" \n\u00A0", ""},
      {"<p class=\"note\">A</p>", "A"},
      {"\n<P>A</P>\n", "A"},
      {"<p>x <math display=\"block\"><mi>y</mi></math> <svg><g></g></svg></p>",
       "x <math display=\"block\"><mi>y</mi></math> <svg><g></g></svg>"},
      // From the first block that a paragraph cannot hold on, the text is cut short.
      {"<p>Two kinds:</p>\n<ul>\n<li>one</li>\n</ul>\n<p>More.</p>", "Two kinds: \u2026"},
      {"<ul><li>a</li></ul>", "\u2026"},
      {"<p>a <em>b</em></p><pre><code>c</code></pre>", "a <em>b</em> \u2026"},
      {"<div><p>a</p><table><tr><td>1</td></tr></table>z</div>", "<span>a<br></span> \u2026"},
      {"<p>a<h2>b</h2></p>", "a \u2026"},
  };
  // All rows share one assertion, so each failure message carries the input that produced it.
  for (const auto& [in, out] : cases) EXPECT_EQ(inline_block_html(in), out) << in;
}

// kButtonStart and kButtonRest bracket the button's href value; everything after kButtonRest up to
// the closing tags is the icon and goes unchecked.
constexpr std::string_view kButtonStart = "<a class=\"vorb-tip-open\" href=\"";
constexpr std::string_view kButtonRest =
    "\" target=\"_blank\" rel=\"noopener noreferrer\" aria-label=\"Open in a new tab\" "
    "title=\"Open in a new tab\" lang=\"en\"><svg viewBox=\"0 0 16 16\" width=\"14\" height=\"14\" "
    "aria-hidden=\"true\"><path fill=\"currentColor\" d=\"";

// The output expected whenever no button is added: the entry copied unchanged into the text span,
// inside the entry span.
std::string entry_without_button(std::string_view entry) {
  return "<span class=\"vorb-tip-entry\"><span class=\"vorb-tip-text\">" + std::string(entry) +
         "</span></span>";
}

TEST(RenderTipEntry, AddsAButtonForWebLinks) {
  const std::string entry = "Doe. <a href=\"https://x.example/a?b=1&amp;c=2\">Paper</a>.";
  const std::string out = render_tip_entry(entry);
  const std::string head =
      "<span class=\"vorb-tip-entry\"><span class=\"vorb-tip-text\">" + entry + "</span>";
  // ASSERT stops the test here, since the suffix check below says little once the head is wrong.
  // The href keeps the entry's "&amp;" as written rather than escaping it a second time.
  ASSERT_TRUE(out.starts_with(head + std::string(kButtonStart) + "https://x.example/a?b=1&amp;c=2" +
                              std::string(kButtonRest)))
      << out;
  EXPECT_TRUE(out.ends_with("\"/></svg></a></span>")) << out;

  // A raw "&" in the href comes out as "&amp;". Together with the case above, this shows the link
  // value is written as an escaped attribute whatever form it had in the entry.
  EXPECT_NE(render_tip_entry("<a href=\"http://x.example/?a&b\">x</a>")
                .find("href=\"http://x.example/?a&amp;b\" target"),
            std::string::npos);
}

TEST(RenderTipEntry, OnlyTheFirstLinkCountsAndOnlyLowerCaseWebSchemes) {
  for (const char* entry : {
           "No link.",
           "<a href=\"#ref\">x</a> <a href=\"https://x.example\">y</a>",
           "<a href=\"notes.html\">x</a>",
           "<a href=\"mailto:a@b.example\">x</a>",
           "<a href=\"HTTPS://x.example\">x</a>",
           "<a href=\"https://x.example",
       }) {
    // No button in any row: no link at all, a first link that is a fragment even with a web link
    // after it, a relative or mailto address, an upper-case scheme, or an href left unclosed.
    EXPECT_EQ(render_tip_entry(entry), entry_without_button(entry)) << entry;
  }
}

TEST(DecodeEntities, DecodesTheKnownReferences) {
  // Rejected forms come back untouched: surrogates, values above U+10FFFF or 32 bits, unknown or
  // upper-case names, a missing ";", a sign, or no digits. A stray "&" before a valid reference
  // does not stop that reference from decoding.
  const std::pair<const char*, const char*> cases[] = {
      {"&lt;b&gt;", "<b>"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&amp;&quot;&apos;&nbsp;", "&\"'\u00A0"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&#4294967296;", "&#4294967296;"},
      {"&foo;", "&foo;"},
      {"& amp", "& amp"},
      {"&amp", "&amp"},
      {"&#+65;", "&#+65;"},
      {"&#;&#x;", "&#;&#x;"},
      {"&&amp;", "&&"},
      {"&#x0000000041;", "&#x0000000041;"},  // ";" beyond the 12-byte window
      {"&#x00000041;", "A"},
      {"&LT;", "&LT;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_entities(in), out) << in;
}

}  // namespace
}  // namespace vorb::postproc
