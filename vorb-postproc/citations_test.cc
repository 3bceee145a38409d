/*
 * Tests bibliography collection and citation tooltips on small pages. The cases cover entries with
 * nesting, repeats and malformed openings, and the exact markup of attached tooltips. They also
 * cover the removal of page ids that could pose as tooltip ids, and unchanged output for pages
 * without a bibliography or that the rewriter refuses.
 */
#include "vorb-postproc/citations.h"

#include <gtest/gtest.h>

namespace vorb::postproc {
namespace {

// Two entries sit inside an outer div whose id lacks the ref- dash, so that div is no entry. One
// entry has nested divs and a link, the other a paragraph.
constexpr std::string_view kBibliography =
    "<div id=\"refs\" class=\"references\">"
    "<div id=\"ref-doe\" class=\"csl-entry\"><div class=\"csl-left-margin\">1.</div>"
    "<div class=\"csl-right-inline\">Doe. <a href=\"https://doi.example/1\">Paper</a>.</div></div>"
    "<div id=\"ref-roe\" class=\"csl-entry\"><p>Roe. Book.</p></div>"
    "</div>";

TEST(CollectBibliography, FindsNestedAndRepeatedEntries) {
  const Bibliography entries = collect_bibliography(kBibliography);
  ASSERT_EQ(entries.size(), 2u);
  // Nested divs come back as spans, and the paragraph's wrapper is gone.
  EXPECT_EQ(entries.at("doe"),
            "<span class=\"csl-left-margin\">1.</span><span class=\"csl-right-inline\">Doe. "
            "<a href=\"https://doi.example/1\">Paper</a>.</span>");
  EXPECT_EQ(entries.at("roe"), "Roe. Book.");

  const Bibliography repeated =
      collect_bibliography("<div id=\"ref-a\">first</div><div id=\"ref-a\">second</div>");
  EXPECT_EQ(repeated.at("a"), "second");

  // An unclosed outer entry is left out, and the entry inside it is still found.
  const Bibliography unclosed =
      collect_bibliography("<div id=\"ref-out\"><div id=\"ref-in\">in</div>");
  // Trace: from the outer content, the inner open raises depth to 2 and its close lowers it to 1.
  // No close is left, so the outer is dropped, and the scan, resuming in its content, finds
  // ref-in.
  EXPECT_EQ(unclosed.size(), 1u);
  EXPECT_EQ(unclosed.at("in"), "in");
  // No closing quote follows the key, so the scan stops having found nothing.
  EXPECT_TRUE(collect_bibliography("<div id=\"ref-x>").empty());
}

TEST(ApplyCitations, CitationsGetTheirEntries) {
  // The first citation lists a known key, an unknown one and another known one, split by two
  // spaces and a tab. The second lists only an unknown key, and the third lists roe again.
  const std::string page =
      "<p><span class=\"citation\" data-cites=\"doe  missing\troe\" title=\"t\">(Doe; Roe)</span>"
      "<span class=\"citation\" data-cites=\"missing\">(?)</span>"
      "<span class=\"citation\" data-cites=\"roe\">(Roe)</span></p>" +
      std::string(kBibliography);
  const std::string out = apply_citations(page);
  const std::string doe_entry =
      "<span class=\"vorb-tip-entry\"><span class=\"vorb-tip-text\"><span "
      "class=\"csl-left-margin\">1.</span><span class=\"csl-right-inline\">Doe. <a "
      "href=\"https://doi.example/1\">Paper</a>.</span></span><a class=\"vorb-tip-open\" "
      "href=\"https://doi.example/1\"";
  const std::string roe_entry =
      "<span class=\"vorb-tip-entry\"><span class=\"vorb-tip-text\">Roe. Book.</span></span>";
  // The expected host no longer has its title attribute, and the doe entry carries an open link to
  // the entry link's href.
  const std::string first =
      "<span class=\"citation vorb-tip-host\" data-cites=\"doe  missing\troe\" tabindex=\"0\" "
      "aria-describedby=\"vorb-cite-1\">(Doe; Roe)<span class=\"vorb-tip\" role=\"tooltip\" "
      "id=\"vorb-cite-1\"><span class=\"vorb-tip-body\">" +
      doe_entry;
  ASSERT_NE(out.find(first), std::string::npos) << out;
  // The roe entry follows the doe entry's open link, whose markup ends in an svg, inside the same
  // tooltip body.
  EXPECT_NE(out.find("</svg></a></span>" + roe_entry + "</span></span></span>"), std::string::npos)
      << out;
  // A citation with no known key stays byte for byte.
  EXPECT_NE(out.find("<span class=\"citation\" data-cites=\"missing\">(?)</span>"),
            std::string::npos);
  // The third citation takes number 2, because the unknown-only citation used none.
  EXPECT_NE(out.find("aria-describedby=\"vorb-cite-2\">(Roe)<span class=\"vorb-tip\" "
                     "role=\"tooltip\" id=\"vorb-cite-2\"><span class=\"vorb-tip-body\">" +
                     roe_entry + "</span></span></span>"),
            std::string::npos)
      << out;
}

// An entry stays inside its tooltip (its open elements are closed there, its stray end tags go),
// and a page's id or anchor name of the citations' numbered form goes, so each citation names its
// own tooltip.
TEST(ApplyCitations, EntriesAndPagesCannotTakeTheTooltipsPlace) {
  // The page's span id and anchor name both take the first tooltip id, and the entry holds an
  // unclosed i, stray end tags and an anchor of that name.
  const std::string page =
      "<p><span id=\"vorb-cite-1\" hidden>fake</span><a name=\"vorb-cite-1\">a</a>"
      "<span class=\"citation\" data-cites=\"x\">(X)</span></p>"
      "<div id=\"ref-x\" class=\"csl-entry\">X. <i>Title</span></p><a name=\"vorb-cite-1\">"
      "</div>";
  const std::string out = apply_citations(page);
  // Only the text before the bibliography is compared. The fake id and name are gone, the i is
  // closed inside the tooltip and the stray closings are dropped. The entry's anchor has lost its
  // name.
  EXPECT_EQ(out.substr(0, out.find("<div id=\"ref-x\"")),
            "<p><span hidden>fake</span><a>a</a><span class=\"citation vorb-tip-host\" "
            "data-cites=\"x\" tabindex=\"0\" aria-describedby=\"vorb-cite-1\">(X)<span "
            "class=\"vorb-tip\" role=\"tooltip\" id=\"vorb-cite-1\"><span "
            "class=\"vorb-tip-body\"><span class=\"vorb-tip-entry\"><span class=\"vorb-tip-text\">"
            "X. <i>Title<a></a></i></span></span></span></span></span></p>");
}

TEST(ApplyCitations, PagesWithoutBibliographyOrRefusedAreUntouched) {
  const std::string page = "<span class=\"citation\" data-cites=\"doe\">(Doe)</span>";
  EXPECT_EQ(apply_citations(page), page);
  // A select holding an xmp makes the rewrite fail, so the page returns unchanged even though it
  // has a bibliography.
  const std::string refused = page + "<select><xmp></xmp></select>" + std::string(kBibliography);
  EXPECT_EQ(apply_citations(refused), refused);
}

}  // namespace
}  // namespace vorb::postproc
