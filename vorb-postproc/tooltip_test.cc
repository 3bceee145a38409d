#include "vorb-postproc/tooltip.h"

#include <gtest/gtest.h>

#include "vorb-postproc/citations.h"
#include "vorb-postproc/glossary.h"

namespace vorb::postproc {
namespace {

// Runs attach_tooltip on every `span` of the page.
std::string with_tooltips(std::string_view page, const TipContent& content) {
  html::Handlers handlers;
  handlers.on_element("span.host", [&](html::Element& e) { attach_tooltip(e, "t-1", content); });
  html::RewriteResult result = html::rewrite(page, handlers);
  return result ? result.output() : "error: " + result.error().message();
}

TEST(AttachTooltip, MakesTheElementAHost) {
  EXPECT_EQ(with_tooltips("<span class=\"host\" tabindex=\"-1\" title=\"t\" aria-describedby=\"o\">"
                          "x <b>y</b></span>",
                          {"B<i>i</i>", "<T> & \"q\""}),
            "<span class=\"host vorb-tip-host\" tabindex=\"0\" aria-describedby=\"t-1\">x <b>y</b>"
            "<span class=\"vorb-tip\" role=\"tooltip\" id=\"t-1\"><span class=\"vorb-tip-head\">"
            "<span class=\"vorb-tip-title\">&lt;T&gt; &amp; \"q\"</span></span>"
            "<span class=\"vorb-tip-body\">B<i>i</i></span></span></span>");
  EXPECT_EQ(with_tooltips("<span class=\" host  vorb-tip-host \">x</span>", {"B", std::nullopt}),
            "<span class=\"host  vorb-tip-host  vorb-tip-host\" tabindex=\"0\" "
            "aria-describedby=\"t-1\">x<span class=\"vorb-tip\" role=\"tooltip\" id=\"t-1\">"
            "<span class=\"vorb-tip-body\">B</span></span></span>");
}

TEST(TooltipMarkup, EscapesTheIdForItsAttribute) {
  EXPECT_EQ(tooltip_markup("a\"<&", {"", std::nullopt}),
            "<span class=\"vorb-tip\" role=\"tooltip\" id=\"a&quot;&lt;&amp;\">"
            "<span class=\"vorb-tip-body\"></span></span>");
}

std::string tip(int n, std::string_view title, std::string_view body) {
  return "<span class=\"vorb-tip\" role=\"tooltip\" id=\"vorb-term-" + std::to_string(n) +
         "\"><span class=\"vorb-tip-head\"><span class=\"vorb-tip-title\">" + std::string(title) +
         "</span></span><span class=\"vorb-tip-body\">" + std::string(body) + "</span></span>";
}

std::string term_host(int n, std::string_view key, std::string_view text) {
  return "<span class=\"vorb-term vorb-tip-host\" data-vorb-term=\"" + std::string(key) +
         "\" tabindex=\"0\" aria-describedby=\"vorb-term-" + std::to_string(n) + "\">" +
         std::string(text);
}

TEST(ApplyGlossary, AddsTooltipsAndFillsThePlaceholder) {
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
  EXPECT_EQ(apply_glossary(page, tips, list),
            "<p>" + term_host(1, "api", "API") + tip(1, "API", "An interface.<br>\nSecond.") +
                "</span> and <span class=\"vorb-term\" data-vorb-term=\"nope\">nope</span> and " +
                term_host(2, "api", "it") + tip(2, "API", "An interface.<br>\nSecond.") +
                "</span></p><dl class=\"vorb-glossary\"><dt id=\"term-api\">API</dt><dd><p>An "
                "interface.</p>\n<p>Second.</p></dd><dt id=\"term-x&quot;&lt;&amp;\">A&lt;b &amp; "
                "\"c\"</dt><dd><p>Odd.</p></dd></dl>");
}

TEST(ApplyGlossary, EmptyListAndNoPlaceholder) {
  EXPECT_EQ(apply_glossary("<div class=\"vorb-glossary\"></div><span class=\"vorb-term\" "
                           "data-vorb-term=\"k\">k</span>",
                           {}, {}),
            "<p class=\"vorb-glossary-empty\">This page uses no glossary terms.</p>"
            "<span class=\"vorb-term\" data-vorb-term=\"k\">k</span>");
  const std::vector<GlossaryTip> tips = {{"Key With Caps", "K", "<p>d</p>"}};
  EXPECT_EQ(apply_glossary("<p>x</p>", tips, tips), "<p>x</p>");
  EXPECT_NE(apply_glossary("<div class=\"vorb-glossary\"></div>", tips, tips)
                .find("<dt id=\"term-Key With Caps\">K</dt><dd><p>d</p></dd>"),
            std::string::npos);
}

TEST(ApplyGlossary, AFailedPassLeavesThePageUnchanged) {
  const std::vector<GlossaryTip> tips = {{"k", "K", "<p>d</p>"}};
  const std::string refused =
      "<select><xmp></xmp></select><span class=\"vorb-term\" "
      "data-vorb-term=\"k\">k</span>";
  EXPECT_EQ(apply_glossary(refused, tips, tips), refused);
}

constexpr std::string_view kBibliography =
    "<div id=\"refs\" class=\"references\">"
    "<div id=\"ref-doe\" class=\"csl-entry\"><div class=\"csl-left-margin\">1.</div>"
    "<div class=\"csl-right-inline\">Doe. <a href=\"https://doi.example/1\">Paper</a>.</div></div>"
    "<div id=\"ref-roe\" class=\"csl-entry\"><p>Roe. Book.</p></div>"
    "</div>";

TEST(CollectBibliography, FindsNestedAndRepeatedEntries) {
  const Bibliography entries = collect_bibliography(kBibliography);
  ASSERT_EQ(entries.size(), 2u);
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
  EXPECT_EQ(unclosed.size(), 1u);
  EXPECT_EQ(unclosed.at("in"), "in");
  EXPECT_TRUE(collect_bibliography("<div id=\"ref-x>").empty());
}

TEST(ApplyCitations, CitationsGetTheirEntries) {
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
  const std::string first =
      "<span class=\"citation vorb-tip-host\" data-cites=\"doe  missing\troe\" tabindex=\"0\" "
      "aria-describedby=\"vorb-cite-1\">(Doe; Roe)<span class=\"vorb-tip\" role=\"tooltip\" "
      "id=\"vorb-cite-1\"><span class=\"vorb-tip-body\">" +
      doe_entry;
  ASSERT_NE(out.find(first), std::string::npos) << out;
  EXPECT_NE(out.find("</svg></a></span>" + roe_entry + "</span></span></span>"), std::string::npos)
      << out;
  EXPECT_NE(out.find("<span class=\"citation\" data-cites=\"missing\">(?)</span>"),
            std::string::npos);
  EXPECT_NE(out.find("aria-describedby=\"vorb-cite-2\">(Roe)<span class=\"vorb-tip\" "
                     "role=\"tooltip\" id=\"vorb-cite-2\"><span class=\"vorb-tip-body\">" +
                     roe_entry + "</span></span></span>"),
            std::string::npos)
      << out;
}

TEST(ApplyCitations, PagesWithoutBibliographyOrRefusedAreUntouched) {
  const std::string page = "<span class=\"citation\" data-cites=\"doe\">(Doe)</span>";
  EXPECT_EQ(apply_citations(page), page);
  const std::string refused = page + "<select><xmp></xmp></select>" + std::string(kBibliography);
  EXPECT_EQ(apply_citations(refused), refused);
}

}  // namespace
}  // namespace vorb::postproc
