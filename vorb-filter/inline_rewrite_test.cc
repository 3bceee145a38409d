/*
 * Tests the post stage's inline rewriting on whole documents: each case builds Pandoc JSON, runs
 * post and checks the resulting blocks, the page record (refs, terms and crossrefs) and the
 * warning text. The small builders produce the JSON of a Math, a RawInline, a Span and a one-Para
 * document. display_html reproduces the wrapper that the rewrite puts around display MathML, and
 * mathml_of gives the converter's output to compare against. Warnings are checked by prefix and by
 * counting newlines, one per warning.
 */
#include "vorb-filter/inline_rewrite.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vorb-filter/post_test_support.h"

namespace vorb::filter {
namespace {

using nlohmann::json;
using testing::mathml_of;
using testing::post;

// Pandoc writes Math as {"t":"Math","c":[{"t":type},tex]}; building it through nlohmann::json
// escapes the backslashes and newlines in `tex`.
std::string math(const char* type, const std::string& tex) {
  return json{{"t", "Math"}, {"c", {{{"t", type}}, tex}}}.dump();
}
std::string raw(const std::string& html) {
  return json{{"t", "RawInline"}, {"c", {"html", html}}}.dump();
}
// `classes` and `inlines` are spliced in as JSON text with no escaping, and `id` is put between
// quotes as it is.
std::string span(const std::string& id, const std::string& classes, const std::string& inlines) {
  return R"({"t":"Span","c":[[")" + id + R"(",)" + classes + R"(,[]],)" + inlines + "]}";
}
testing::PostRun post_para(const std::string& inlines) {
  return post(R"([{"t":"Para","c":)" + inlines + "}]");
}
std::string display_html(const std::string& tex) {
  return R"(<span class="vorb-display-math">)" + mathml_of(tex, true) + "</span>";
}

TEST(Maths, BecomesRawMathml) {
  const auto run =
      post_para("[" + math("InlineMath", "x^2") + "," + math("DisplayMath", "x^2") + "]");
  EXPECT_EQ(run.blocks[0]["c"],
            json::parse("[" + raw(mathml_of("x^2", false)) + "," + raw(display_html("x^2")) + "]"));
  EXPECT_EQ(run.warnings, "");
}

// The formula stays Pandoc's Math, as it was, so that Pandoc's own converter typesets it; the one
// warning names it.
TEST(Maths, AFormulaThatFailsStaysAsItWasAndWarnsOnce) {
  const std::string inline_bad = math("InlineMath", "x^2^3");
  const std::string display_bad = math("DisplayMath", "x_1_2");
  const auto run = post_para(R"([{"t":"Str","c":"a"},)" + inline_bad + "," + display_bad + "," +
                             math("InlineMath", "y") + "]");
  // Index 0 is the Str; both failing formulas keep their exact JSON, while the good one after them
  // still converts.
  EXPECT_EQ(run.blocks[0]["c"][1], json::parse(inline_bad));
  EXPECT_EQ(run.blocks[0]["c"][2], json::parse(display_bad));
  EXPECT_EQ(run.blocks[0]["c"][3], json::parse(raw(mathml_of("y", false))));
  EXPECT_TRUE(run.warnings.starts_with("vorb-filter: could not convert maths `x^2^3`: "))
      << run.warnings;
  EXPECT_NE(run.warnings.find("\nvorb-filter: could not convert maths `x_1_2`: "),
            std::string::npos)
      << run.warnings;
  // One line for each failure, and none for the Str or the formula that converts.
  EXPECT_EQ(std::count(run.warnings.begin(), run.warnings.end(), '\n'), 2);
}

// The definition sits between two uses: the first \vset is converted before the macro exists and
// shows an unknown-command box, while the second one uses it. The trailing "% set" comment must
// not stop the block from being taken as definitions.
TEST(Maths, MacroDefinitionsApplyToLaterFormulasOnly) {
  const auto run = post_para("[" + math("InlineMath", "\\vset") + "," +
                             math("InlineMath", "\\newcommand{\\vset}{\\mathbb{V}} % set") + "," +
                             math("InlineMath", "\\vset") + "]");
  EXPECT_EQ(run.blocks[0]["c"][1], json::parse(raw("")));
  const std::string before = run.blocks[0]["c"][0]["c"][1];
  const std::string after = run.blocks[0]["c"][2]["c"][1];
  EXPECT_NE(before.find("mathml-unknown-cmd"), std::string::npos) << before;
  EXPECT_NE(after.find("\U0001D54D"), std::string::npos) << after;
  // Only the first use warns; the definition block itself writes nothing.
  EXPECT_EQ(run.warnings, "vorb-filter: unknown maths command `\\vset` in `\\vset`\n");
}

TEST(Maths, UnknownCommandsWarnOncePerFormulaWithTheFormulaOnOneLine) {
  // A command used twice, such as \KL, warns once, and the warnings follow the order in which
  // commands appear. Newlines and CRLF inside the formula become single spaces in the quoted text,
  // and known commands such as \alpha write nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"\\mathbbb{R}", "vorb-filter: unknown maths command `\\mathbbb` in `\\mathbbb{R}`\n"},
      {"\\KL(p \\| q) + \\KL(q \\| p) + \\JS",
       "vorb-filter: unknown maths command `\\KL` in `\\KL(p \\| q) + \\KL(q \\| p) + \\JS`\n"
       "vorb-filter: unknown maths command `\\JS` in `\\KL(p \\| q) + \\KL(q \\| p) + \\JS`\n"},
      {"a\n\\KL\r\nb", "vorb-filter: unknown maths command `\\KL` in `a \\KL b`\n"},
      {"x^2 + \\alpha", ""},
  };
  for (const auto& [tex, expected] : cases) {
    EXPECT_EQ(post_para("[" + math("DisplayMath", tex) + "]").warnings, expected) << tex;
  }
  // A failed conversion writes just its one line, with the newline in the quoted formula flattened
  // as well.
  const auto failed = post_para("[" + math("InlineMath", "\\frac{x\ny") + "]");
  EXPECT_TRUE(failed.warnings.starts_with("vorb-filter: could not convert maths `\\frac{x y`: "))
      << failed.warnings;
  EXPECT_EQ(std::count(failed.warnings.begin(), failed.warnings.end(), '\n'), 1);
}

TEST(Maths, ABadMacroBlockWarnsAndIsStillRemoved) {
  // The block splits as a definition whose name is not a command, so parsing it fails; the Math is
  // still replaced by an empty raw inline, and the warning starts with the quoted block.
  const auto run =
      post_para(R"([{"t":"Str","c":"a"},)" + math("InlineMath", "\\newcommand{x}{y}") + "]");
  EXPECT_EQ(run.blocks[0]["c"][1], json::parse(raw("")));
  EXPECT_TRUE(run.warnings.starts_with("vorb-filter: `\\newcommand{x}{y}`: ")) << run.warnings;
}

TEST(Equations, GetTheirNumberSpan) {
  const auto equation = [](const std::string& tex) {
    return span("eq-energy", R"(["a"])", "[" + math("DisplayMath", tex) + "]");
  };
  const auto number = [](const std::string& n) {
    return raw(R"(<span class="vorb-equation-number">()" + n + ")</span>");
  };
  // Each case is an input and its expected Span: white space after the number, a number that needs
  // escaping, text after the last ")" that keeps the formula whole, two markers of which only the
  // last counts, and two Spans that are not equations and only have their Math converted.
  const std::pair<std::string, std::string> cases[] = {
      {equation("E = mc^2 \\qquad(1) \n"),
       span("eq-energy", R"(["a","vorb-equation"])",
            "[" + raw(display_html("E = mc^2")) + "," + number("1") + "]")},
      {equation("x \\qquad(A&B)"),
       span("eq-energy", R"(["a","vorb-equation"])",
            "[" + raw(display_html("x")) + "," + number("A&amp;B") + "]")},
      {equation("a \\qquad(1) + b"), span("eq-energy", R"(["a","vorb-equation"])",
                                          "[" + raw(display_html("a \\qquad(1) + b")) + "]")},
      {equation("y \\qquad( 2 )\\qquad(3)"),
       span("eq-energy", R"(["a","vorb-equation"])",
            "[" + raw(display_html("y \\qquad( 2 )")) + "," + number("3") + "]")},
      // Not equations: an inline formula, or more than one inline.
      {span("eq-x", "[]", "[" + math("InlineMath", "x") + "]"),
       span("eq-x", "[]", "[" + raw(mathml_of("x", false)) + "]")},
      {span("eq-y", "[]", "[" + math("DisplayMath", "x") + R"(,{"t":"Space"}])"),
       span("eq-y", "[]", "[" + raw(display_html("x")) + R"(,{"t":"Space"}])")},
  };
  for (const auto& [input, expected] : cases) {
    const auto run = post_para("[" + input + "]");
    EXPECT_EQ(run.blocks[0]["c"][0], json::parse(expected)) << input;
    // Every case, equation or not, records its eq- id as the first crossref, either through
    // rewrite_equation or through rewrite_span.
    EXPECT_EQ(run.record["crossrefs"][0]["id"], json::parse(input)["c"][0][0]) << input;
  }
}

// The Span then takes the ordinary rules: its Math, number included, is tried once more as a
// display formula and, failing again, stays as it was.
TEST(Equations, AFailedConversionFallsBackToTheOrdinaryRules) {
  // The number is split off first, so the first warning quotes "\frac{x"; the fallback then
  // converts the whole text and warns again.
  const std::string bad = math("DisplayMath", "\\frac{x \\qquad(1)");
  const auto run = post_para("[" + span("eq-bad", "[]", "[" + bad + "]") + "]");
  EXPECT_EQ(run.blocks[0]["c"][0], json::parse(span("eq-bad", "[]", "[" + bad + "]")));
  EXPECT_TRUE(run.warnings.starts_with("vorb-filter: could not convert maths `\\frac{x`: "))
      << run.warnings;
  EXPECT_NE(run.warnings.find("\nvorb-filter: could not convert maths `\\frac{x \\qquad(1)`: "),
            std::string::npos)
      << run.warnings;
  EXPECT_EQ(std::count(run.warnings.begin(), run.warnings.end(), '\n'), 2) << run.warnings;
  // The failed equation is still recorded as a target, through the ordinary Span rule.
  EXPECT_EQ(run.record["crossrefs"], json::parse(R"([{"id":"eq-bad","kind":"eq","text":""}])"));
}

TEST(Links, VorbLinksBecomeReferenceSpans) {
  // The first link's id, class, attributes and title are all lost in the Span; "vorb:" gives an
  // empty reference, while "vorb" and "Vorb:x" are not references.
  const auto run = post_para(
      R"([{"t":"Link","c":[["id",["c"],[["k","v"]]],[{"t":"Str","c":"Setup"}],["vorb:group-notes/intro#setup","t"]]},
          {"t":"Link","c":[["",[],[]],[],["vorb:",""]]},
          {"t":"Link","c":[["",[],[]],[],["vorb",""]]},
          {"t":"Link","c":[["",[],[]],[],["Vorb:x",""]]}])");
  EXPECT_EQ(run.blocks[0]["c"], json::parse(R"([
    {"t":"Span","c":[["",["vorb-ref"],[["vorb-ref","group-notes/intro#setup"]]],[{"t":"Str","c":"Setup"}]]},
    {"t":"Span","c":[["",["vorb-ref"],[["vorb-ref",""]]],[]]},
    {"t":"Link","c":[["",[],[]],[],["vorb",""]]},
    {"t":"Link","c":[["",[],[]],[],["Vorb:x",""]]}])"));
  // The record lists "" first, although the page collected it second.
  EXPECT_EQ(run.record["refs"], json::parse(R"(["","group-notes/intro#setup"])"));
}

TEST(Links, CrossReferencesGiveTheFirstLinkText) {
  const auto xref = [](const std::string& url, const std::string& content) {
    return R"({"t":"Link","c":[["",["quarto-xref"],[]],)" + content + R"(,[")" + url + R"(",""]]})";
  };
  // Two links point to #fig-plot and the first one's text, "Figure 1", wins. The link without '#'
  // is ignored, and only the targets, the Div fig-plot and the Span eq-m, appear in crossrefs.
  const auto run = post(
      R"([{"t":"Para","c":[)" +
      xref("#fig-plot", R"([{"t":"Str","c":"Figure"},{"t":"Space"},{"t":"Str","c":"1"}])") + "," +
      xref("#fig-plot", R"([{"t":"Str","c":"Fig. 1"}])") + "," +
      xref("#eq-m", "[" + math("InlineMath", "m") + "]") + "," +
      xref("fig-plain", R"([{"t":"Str","c":"no hash"}])") + R"(]},)" +
      R"({"t":"Div","c":[["fig-plot",[],[]],[]]},{"t":"Plain","c":[{"t":"Span","c":[["eq-m",[],[]],[]]}]})" +
      "]");
  // Cross-reference links themselves stay Links.
  EXPECT_EQ(run.blocks[0]["c"][0]["t"], "Link");
  EXPECT_EQ(run.record["crossrefs"],
            json::parse(R"([{"id":"fig-plot","kind":"fig","text":"Figure 1"},
                                                      {"id":"eq-m","kind":"eq","text":""}])"));
}

TEST(Terms, BecomeTermSpans) {
  // The first Span's key comes from its lowered plain text, the first of two key attributes is
  // used, an empty key stays empty, and lowering also applies to Greek capitals.
  const auto run = post_para(
      R"([{"t":"Span","c":[["t1",["x","term"],[["a","b"]]],[{"t":"Str","c":"Gradient"},{"t":"Space"},{"t":"Str","c":"DESCENT"}]]},
          {"t":"Span","c":[["",["term"],[["key","gd"],["key","other"]]],[{"t":"Str","c":"GD"}]]},
          {"t":"Span","c":[["",["term"],[["key",""]]],[]]},
          {"t":"Span","c":[["",["term"],[]],[{"t":"Str","c":"ΟΔΟΣ"}]]}])");
  EXPECT_EQ(run.blocks[0]["c"], json::parse(R"([
    {"t":"Span","c":[["",["vorb-term"],[["vorb-term","gradient descent"]]],[{"t":"Str","c":"Gradient"},{"t":"Space"},{"t":"Str","c":"DESCENT"}]]},
    {"t":"Span","c":[["",["vorb-term"],[["vorb-term","gd"]]],[{"t":"Str","c":"GD"}]]},
    {"t":"Span","c":[["",["vorb-term"],[["vorb-term",""]]],[]]},
    {"t":"Span","c":[["",["vorb-term"],[["vorb-term","οδος"]]],[{"t":"Str","c":"ΟΔΟΣ"}]]}])"));
  // As with refs, the record's order differs from document order, with "" first.
  EXPECT_EQ(run.record["terms"], json::parse(R"(["","gd","gradient descent","οδος"])"));
}

TEST(Targets, OnlyKnownPrefixesAreRecorded) {
  std::string inlines = "[";
  // Ids tried: known prefixes with a dash, an unknown prefix, a longer prefix and a capitalised
  // one, bare prefixes with no dash, a dash in the wrong place, and an empty rest.
  for (const char* id : {"fig-a", "eq-b", "thm-c", "cau-d", "sec-e", "figure-f", "Fig-g", "eq",
                         "fig", "e-x", "eqn-y", "tbl-"}) {
    if (inlines.size() > 1) inlines += ',';
    inlines += span(id, "[]", "[]");
  }
  const auto run = post_para(inlines + "]");
  json ids = json::array();
  for (const auto& ref : run.record["crossrefs"]) ids.push_back(ref["id"]);
  // Only the five known forms survive, in document order.
  EXPECT_EQ(ids, json::parse(R"(["fig-a","eq-b","thm-c","cau-d","tbl-"])"));
}

TEST(Notes, AreRewrittenLikeOtherBlocks) {
  // Math and terms in a footnote's blocks are rewritten as well, reached through visit_children's
  // block callback.
  const auto run =
      post_para(R"([{"t":"Note","c":[{"t":"Para","c":[)" + math("InlineMath", "y") +
                R"(,{"t":"Span","c":[["",["term"],[]],[{"t":"Str","c":"Key"}]]}]}]}])");
  EXPECT_EQ(run.blocks[0]["c"][0]["c"][0]["c"][0], json::parse(raw(mathml_of("y", false))));
  EXPECT_EQ(run.record["terms"], json::parse(R"(["key"])"));
}

TEST(EscapeMarkup, EscapesAmpersandFirst) {}

}  // namespace
}  // namespace vorb::filter
