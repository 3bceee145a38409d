/*
 * Checks apply_glossary against exact output strings, built with two helpers that spell the
 * tooltip and host markup the pass writes. The cases cover shadowed and unknown keys, escaping, an
 * empty list, definitions and pages that break out of or collide with tooltip ids, and a refused
 * page.
 */
#include "vorb-postproc/glossary.h"

#include <gtest/gtest.h>

namespace vorb::postproc {
namespace {

// Expected tooltip for term n; title and body are pasted as given, so callers pass them already
// escaped.
std::string tip(int n, std::string_view title, std::string_view body) {
  return "<span class=\"vorb-tip\" role=\"tooltip\" id=\"vorb-term-" + std::to_string(n) +
         "\"><span class=\"vorb-tip-head\"><span class=\"vorb-tip-title\">" + std::string(title) +
         "</span></span><span class=\"vorb-tip-body\">" + std::string(body) + "</span></span>";
}

// Expected host opening, left unclosed so the caller can append the tooltip and the closing tag.
std::string term_host(int n, std::string_view key, std::string_view text) {
  return "<span class=\"vorb-term vorb-tip-host\" data-vorb-term=\"" + std::string(key) +
         "\" tabindex=\"0\" aria-describedby=\"vorb-term-" + std::to_string(n) + "\">" +
         std::string(text);
}

TEST(ApplyGlossary, AddsTooltipsAndFillsThePlaceholder) {
  // The second api tip is never used, since the first match wins; the third needs escaping in both
  // the id and the text.
  const std::vector<GlossaryTip> tips = {
      {"api", "API", "<p>An interface.</p>\n<p>Second.</p>"},
      {"api", "Other", "<p>Never used.</p>"},
      {"x\"<&", "A<b & \"c\"", "<p>Odd.</p>"},
  };
  const std::vector<GlossaryTip> list = {tips[0], tips[2]};
  const std::string page =
      "<p><span class=\"vorb-term\" data-vorb-term=\"api\">API</span> and "
      "<span class=\"vorb-term\" data-vorb-term=\"nope\">nope</span> and "
      "<span class=\"vorb-term\" data-vorb-term=\"api\">it</span></p>"
      "<div class=\"vorb-glossary\"><p>old</p></div><div class=\"vorb-glossary\">again</div>";
  // The unknown key takes no number, so the second api span gets id 2; the second placeholder is
  // removed, and the dt id escapes quotes while its text keeps them.
  EXPECT_EQ(apply_glossary(page, tips, list),
            "<p>" + term_host(1, "api", "API") + tip(1, "API", "An interface.<br>\nSecond.") +
                "</span> and <span class=\"vorb-term\" data-vorb-term=\"nope\">nope</span> and " +
                term_host(2, "api", "it") + tip(2, "API", "An interface.<br>\nSecond.") +
                "</span></p><dl class=\"vorb-glossary\"><dt id=\"term-api\">API</dt><dd><p>An "
                "interface.</p>\n<p>Second.</p></dd><dt id=\"term-x&quot;&lt;&amp;\">A&lt;b &amp; "
                "\"c\"</dt><dd><p>Odd.</p></dd></dl>");
}

TEST(ApplyGlossary, EmptyListAndNoPlaceholder) {
  // An empty list still replaces the placeholder with a notice; an unmatched span stays as
  // written.
  EXPECT_EQ(apply_glossary("<div class=\"vorb-glossary\"></div><span class=\"vorb-term\" "
                           "data-vorb-term=\"k\">k</span>",
                           {}, {}),
            "<p class=\"vorb-glossary-empty\">This page uses no glossary terms.</p>"
            "<span class=\"vorb-term\" data-vorb-term=\"k\">k</span>");
  const std::vector<GlossaryTip> tips = {{"Key With Caps", "K", "<p>d</p>"}};
  EXPECT_EQ(apply_glossary("<p>x</p>", tips, tips), "<p>x</p>");
  // Keys are written into the dt id byte for byte, spaces and capitals included.
  EXPECT_NE(apply_glossary("<div class=\"vorb-glossary\"></div>", tips, tips)
                .find("<dt id=\"term-Key With Caps\">K</dt><dd><p>d</p></dd>"),
            std::string::npos);
}

// A definition stays inside its tooltip and its list entry: what it leaves open is closed there,
// its stray end tags go, and so do its comments and ids of the form the build numbers. A page's own
// id of that form goes too, so each term's aria-describedby names its own tooltip.
TEST(ApplyGlossary, DefinitionsAndPagesCannotTakeTheTooltipsPlace) {
  // The definition closes tags it never opened, repeats a tooltip id and ends in an open comment.
  const std::vector<GlossaryTip> tips = {
      {"k", "K",
       "<p>Def <b>bold</span></span></p></div></article></main><span id=\"vorb-term-2\">x"
       "<!-- c"}};
  const std::string page =
      "<p><span id=\"vorb-term-1\" hidden>fake</span><a name=\"vorb-term-1\">a</a>"
      "<span class=\"vorb-term\" data-vorb-term=\"k\">k</span> and "
      "<span class=\"vorb-term\" data-vorb-term=\"k\" id=\"vorb-term-2\">k</span></p>"
      "<p id=\"vorb-term-x\">kept</p><div class=\"vorb-glossary\"></div>";
  // The tooltip drops the stray end tags and closes the b, while the dd keeps the p; the page's
  // numbered id and anchor name go, but vorb-term-x stays.
  EXPECT_EQ(apply_glossary(page, tips, tips),
            "<p><span hidden>fake</span><a>a</a>" + term_host(1, "k", "k") +
                tip(1, "K", "Def <b>bold<br><span>x</span></b>") + "</span> and " +
                "<span class=\"vorb-term vorb-tip-host\" data-vorb-term=\"k\" tabindex=\"0\" "
                "aria-describedby=\"vorb-term-2\">k" +
                tip(2, "K", "Def <b>bold<br><span>x</span></b>") +
                "</span></p><p id=\"vorb-term-x\">kept</p><dl class=\"vorb-glossary\"><dt "
                "id=\"term-k\">K</dt><dd><p>Def <b>bold</p><span>x</span></b></dd></dl>");
}

TEST(ApplyGlossary, AFailedPassLeavesThePageUnchanged) {
  const std::vector<GlossaryTip> tips = {{"k", "K", "<p>d</p>"}};
  const std::string refused =
      "<select><xmp></xmp></select><span class=\"vorb-term\" "
      "data-vorb-term=\"k\">k</span>";
  // A refused page comes back byte for byte.
  EXPECT_EQ(apply_glossary(refused, tips, tips), refused);
}

}  // namespace
}  // namespace vorb::postproc
