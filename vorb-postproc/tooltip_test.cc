/*
 * Runs attach_tooltip inside real rewriter passes and checks several results: the rewritten host,
 * the tooltip appended before the host's end tag, and the escaping of title and id. It also checks
 * the labels that name_formulas gives to formulas, both directly and through tooltip_markup.
 * Expected outputs are whole strings, so attribute order and spacing are part of what is checked.
 */
#include "vorb-postproc/tooltip.h"

#include <gtest/gtest.h>

namespace vorb::postproc {
namespace {

// Runs attach_tooltip on every `span` of the page.
std::string with_tooltips(std::string_view page, const TipContent& content) {
  html::Handlers handlers;
  // Only span elements with class host get a tooltip, each with the id "t-1".
  handlers.on_element("span.host", [&](html::Element& e) { attach_tooltip(e, "t-1", content); });
  html::RewriteResult result = html::rewrite(page, handlers);
  // A failed pass yields "error: " and the rewriter's message instead of output, so a failure
  // shows up in the compared string.
  return result ? result.output() : "error: " + result.error().message();
}

TEST(AttachTooltip, MakesTheElementAHost) {
  // The existing tabindex and aria-describedby are overwritten and title is removed. The title
  // text is escaped as content, so its quotes stay as written, while the body is copied unchanged.
  EXPECT_EQ(with_tooltips("<span class=\"host\" tabindex=\"-1\" title=\"t\" aria-describedby=\"o\">"
                          "x <b>y</b></span>",
                          {"B<i>i</i>", "<T> & \"q\""}),
            "<span class=\"host vorb-tip-host\" tabindex=\"0\" aria-describedby=\"t-1\">x <b>y</b>"
            "<span class=\"vorb-tip\" role=\"tooltip\" id=\"t-1\"><span class=\"vorb-tip-head\">"
            "<span class=\"vorb-tip-title\">&lt;T&gt; &amp; \"q\"</span></span>"
            "<span class=\"vorb-tip-body\">B<i>i</i></span></span></span>");
  // Only the ends of the class value are trimmed, so inner double spaces survive, and
  // vorb-tip-host is appended again even when already present. A missing title gives no head span.
  EXPECT_EQ(with_tooltips("<span class=\" host  vorb-tip-host \">x</span>", {"B", std::nullopt}),
            "<span class=\"host  vorb-tip-host  vorb-tip-host\" tabindex=\"0\" "
            "aria-describedby=\"t-1\">x<span class=\"vorb-tip\" role=\"tooltip\" id=\"t-1\">"
            "<span class=\"vorb-tip-body\">B</span></span></span>");
}

// An img has no end tag for the tooltip to go before, so attach_tooltip throws and rewrite reports
// failure instead of output.
TEST(AttachTooltip, AHostWithoutContentEndsThePass) {
  html::Handlers handlers;
  handlers.on_element("img", [](html::Element& e) { attach_tooltip(e, "t-1", {"B", "T"}); });
  EXPECT_FALSE(html::rewrite("<p>x</p><img class=\"a\" title=\"t\">", handlers).ok());
}

// The id is escaped for a double-quoted attribute, and an empty body still yields an empty body
// span.
TEST(TooltipMarkup, EscapesTheIdForItsAttribute) {
  EXPECT_EQ(tooltip_markup("a\"<&", {"", std::nullopt}),
            "<span class=\"vorb-tip\" role=\"tooltip\" id=\"a&quot;&lt;&amp;\">"
            "<span class=\"vorb-tip-body\"></span></span>");
}

TEST(NameFormulas, NamesEachFormulaByItsTexSource) {
  // Everything of a formula after its opening tag, so each case can prepend its own "<math" start
  // tag.
  const std::string square =
      "<semantics><msup><mi>x</mi><mn>2</mn></msup>"
      "<annotation encoding=\"application/x-tex\">x^2</annotation></semantics></math>";
  const std::pair<std::string, std::string> cases[] = {
      {"no maths", "no maths"},
      // Each formula its own source, references decoded and white space made one blank.
      {"a <math><semantics><mi>a</mi><annotation encoding=\"application/x-tex\">a &lt; b\n  "
       "&amp; c</annotation></semantics></math> and <math>" +
           square,
       "a <math aria-label=\"a &lt; b &amp; c\"><semantics><mi>a</mi><annotation "
       "encoding=\"application/x-tex\">a &lt; b\n  &amp; c</annotation></semantics></math> and "
       "<math aria-label=\"x^2\">" +
           square},
      // Only the first TeX annotation counts; other encodings do not.
      {"<math><semantics><mi>y</mi><annotation encoding=\"text/plain\">why</annotation>"
       "<annotation encoding=\"application/x-tex\">y</annotation>"
       "<annotation encoding=\"application/x-tex\">z</annotation></semantics></math>",
       "<math aria-label=\"y\"><semantics><mi>y</mi><annotation encoding=\"text/plain\">why"
       "</annotation><annotation encoding=\"application/x-tex\">y</annotation>"
       "<annotation encoding=\"application/x-tex\">z</annotation></semantics></math>"},
      // Without a TeX source the browser reads the formula; an author's own name stays.
      {"<math><mi>y</mi></math><math aria-label=\"square\">" + square,
       "<math><mi>y</mi></math><math aria-label=\"square\">" + square},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(name_formulas(html), expected) << html;
  // tooltip_markup passes its body through name_formulas, so the formula inside a tooltip gets its
  // label too.
  EXPECT_NE(tooltip_markup("t", {"<math>" + square, std::nullopt}).find("aria-label=\"x^2\""),
            std::string::npos);
}

}  // namespace
}  // namespace vorb::postproc
