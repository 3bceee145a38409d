/*
 * Tests the post stage's block rewrite by building Pandoc JSON as strings, running it through post
 * with optional metadata, and comparing the blocks, warnings and record against hand-written JSON.
 * The helpers compose: para gives a one-word paragraph, div any Div, wrapper the marker Div the
 * pre stage leaves around a callout, and alert the markdown-alert Div a callout must become, whose
 * first block is a title Div holding one Plain.
 */
#include "vorb-filter/block_rewrite.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vorb-filter/post_test_support.h"

namespace vorb::filter {
namespace {

using nlohmann::json;
using testing::post;

// The text is spliced into the JSON unescaped, so it must hold no quote or backslash.
std::string para(const std::string& text) {
  return R"({"t":"Para","c":[{"t":"Str","c":")" + text + R"("}]})";
}
// classes and attributes are JSON array text such as ["x"] or [["a","b"]], inserted as given;
// blocks is a JSON array of blocks.
std::string div(const std::string& id, const std::string& classes, const std::string& attributes,
                const std::string& blocks) {
  return R"({"t":"Div","c":[[")" + id + R"(",)" + classes + "," + attributes + "]," + blocks + "]}";
}
// The id defaults to empty, as the pre stage writes it; tests pass one only to check that it is
// dropped.
std::string wrapper(const std::string& attributes, const std::string& blocks,
                    const std::string& id = "") {
  return div(id, R"(["vorb-callout"])", attributes, blocks);
}
// The expected alert has the classes markdown-alert and markdown-alert-kind and no attributes,
// then the title Div with title (a JSON inline list) in one Plain; blocks is a comma-separated run
// of block JSON, left out when empty.
std::string alert(const std::string& id, const std::string& kind, const std::string& title,
                  const std::string& blocks) {
  const std::string title_div =
      div("", R"(["markdown-alert-title"])", "[]", R"([{"t":"Plain","c":)" + title + "}]");
  return div(id, R"(["markdown-alert","markdown-alert-)" + kind + R"("])", "[]",
             "[" + title_div + (blocks.empty() ? "" : "," + blocks) + "]");
}
// A paragraph whose only inline is one Strong, the shape an alert takes its title from, here
// giving the title Before.
const std::string kStrong = R"({"t":"Para","c":[{"t":"Strong","c":[{"t":"Str","c":"Before"}]}]})";

// In a page in another language the default title is an English word, and marked so; a title
// the page gives, and an English page's, are left as they are.
TEST(Callouts, DefaultTitleIsMarkedEnglishInAnotherLanguage) {
  // The default title expected on a non-English page: the word inside a Span with lang set to en.
  const std::string english =
      R"([{"t":"Span","c":[["",[],[["lang","en"]]],[{"t":"Str","c":"Note"}]]}])";
  // Builds metadata whose lang is a one-Str MetaInlines holding tag.
  const auto lang = [](const std::string& tag) {
    return R"({"lang":{"t":"MetaInlines","c":[{"t":"Str","c":")" + tag + R"("}]}})";
  };
  // French and Egyptian Arabic pages get the marked Note; en-GB and a page with no lang keep the
  // plain Str. In the last case, a title taken from a Strong paragraph stays unmarked even on a
  // French page, and that paragraph is used up, so the alert has no body.
  const struct {
    std::string blocks, meta, expected;
  } cases[] = {
      {"[" + wrapper("[]", "[]") + "]", lang("fr"), alert("", "note", english, "")},
      {"[" + wrapper("[]", "[]") + "]", lang("ar-EG"), alert("", "note", english, "")},
      {"[" + wrapper("[]", "[]") + "]", lang("en-GB"),
       alert("", "note", R"([{"t":"Str","c":"Note"}])", "")},
      {"[" + wrapper("[]", "[]") + "]", "{}", alert("", "note", R"([{"t":"Str","c":"Note"}])", "")},
      {"[" + wrapper(R"([["kind","tip"]])", "[" + kStrong + "]") + "]", lang("fr"),
       alert("", "tip", R"([{"t":"Str","c":"Before"}])", "")},
  };
  // The metadata is printed on failure to show which language case broke.
  for (const auto& c : cases) {
    EXPECT_EQ(post(c.blocks, c.meta).blocks, json::parse("[" + c.expected + "]")) << c.meta;
  }
}

TEST(Callouts, BecomeAlerts) {
  // Each pair is a marker wrapper and the one alert it must become. The wrapper's kind alone sets
  // the alert's kind class and default title: tip gives Tip, an empty kind gives an empty suffix
  // and an empty title. The inner callout Div's attributes, such as x=y, do not reach the alert.
  const std::pair<std::string, std::string> cases[] = {
      // The inner Div gives its id; a Para of exactly one Strong gives the title.
      {wrapper(R"([["kind","tip"]])",
               "[" +
                   div("tip-setup", R"(["callout-tip"])", R"([["x","y"]])",
                       "[" + kStrong + "," + para("body") + "]") +
                   "]",
               "wrapper-id"),
       alert("tip-setup", "tip", R"([{"t":"Str","c":"Before"}])", para("body"))},
      // A Strong followed by more text is no title.
      {wrapper(R"([["kind","tip"]])",
               R"([{"t":"Para","c":[{"t":"Strong","c":[]},{"t":"Str","c":"more"}]}])"),
       alert("", "tip", R"([{"t":"Str","c":"Tip"}])",
             R"({"t":"Para","c":[{"t":"Strong","c":[]},{"t":"Str","c":"more"}]})")},
      // No kind: a note; no content: only the title.
      {wrapper("[]", "[]"), alert("", "note", R"([{"t":"Str","c":"Note"}])", "")},
      {wrapper(R"([["kind",""]])", "[]"), alert("", "", R"([{"t":"Str","c":""}])", "")},
      // One BlockQuote is unwrapped once.
      {wrapper(R"([["kind","caution"]])",
               R"([{"t":"BlockQuote","c":[)" + para("a") + "," + para("b") + "]}]"),
       alert("", "caution", R"([{"t":"Str","c":"Caution"}])", para("a") + "," + para("b"))},
      {wrapper(R"([["kind","caution"]])",
               R"([{"t":"BlockQuote","c":[{"t":"BlockQuote","c":[]}]}])"),
       alert("", "caution", R"([{"t":"Str","c":"Caution"}])", R"({"t":"BlockQuote","c":[]})")},
      // Two blocks: nothing unwrapped, and the wrapper's own id is dropped.
      {wrapper(R"([["kind","warning"]])", R"([{"t":"BlockQuote","c":[]},)" + para("b") + "]",
               "wid"),
       alert("", "warning", R"([{"t":"Str","c":"Warning"}])",
             R"({"t":"BlockQuote","c":[]},)" + para("b"))},
  };
  // Each input is a one-block list and the whole output list is compared, so a wrapper must turn
  // into exactly one block.
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(post("[" + input + "]").blocks, json::parse("[" + expected + "]")) << input;
  }
}

TEST(Glossary, BecomesASectionWithThePlaceholder) {
  // The raw HTML block every glossary section ends with, after the Div's own blocks.
  const std::string placeholder =
      R"({"t":"RawBlock","c":["html","<div class=\"vorb-glossary\"></div>"]})";
  // A glossary Div with an empty id and other classes: its id becomes glossary, its classes are
  // replaced by vorb-glossary-section alone and its attributes are dropped.
  EXPECT_EQ(
      post("[" + div("", R"(["x","glossary"])", R"([["a","b"]])", "[" + para("p") + "]") + "]")
          .blocks,
      json::parse("[" +
                  div("glossary", R"(["vorb-glossary-section"])", "[]",
                      "[" + para("p") + "," + placeholder + "]") +
                  "]"));
  // A given id, terms, is kept; the column-margin class does not make the glossary an aside; an
  // empty glossary holds only the placeholder.
  EXPECT_EQ(
      post("[" + div("terms", R"(["glossary","column-margin"])", "[]", "[]") + "]").blocks,
      json::parse(
          "[" + div("terms", R"(["vorb-glossary-section"])", "[]", "[" + placeholder + "]") + "]"));
}

TEST(Islands, CarryTheirPropsAsEscapedJson) {
  // Builds the expected script block through json dump, so the quoting of the props inside the raw
  // HTML matches the JSON text exactly.
  const auto script = [](const std::string& props) {
    json raw = {{"t", "RawBlock"},
                {"c", {"html", "<script type=\"application/json\">" + props + "</script>"}}};
    return raw.dump();
  };
  // The first island repeats src: the props keep the last value, leave out type and list their
  // keys in sorted order, height before src.
  const auto run = post("[" +
                        div("map", R"(["island"])",
                            R"([["src","<b>&"],["height","3"],["type","chart"],["src","last"]])",
                            "[" + para("fallback") + "]") +
                        "," + div("", R"(["island"])", R"([["type","plot"]])", "[]") + "]");
  // Each island keeps its id and becomes a vorb-island Div whose vorb-island attribute is the
  // type; it holds the props script, then its original blocks moved into a vorb-fallback Div.
  EXPECT_EQ(run.blocks,
            json::parse(
                "[" +
                div("map", R"(["vorb-island"])", R"([["vorb-island","chart"]])",
                    "[" + script(R"({"height":"3","src":"last"})") + "," +
                        div("", R"(["vorb-fallback"])", "[]", "[" + para("fallback") + "]") + "]") +
                "," +
                div("", R"(["vorb-island"])", R"([["vorb-island","plot"]])",
                    "[" + script("{}") + "," + div("", R"(["vorb-fallback"])", "[]", "[]") + "]") +
                "]"));
  // The record lists island types in document order.
  EXPECT_EQ(run.record["islands"], json::parse(R"(["chart","plot"])"));
  const auto escaped =
      post("[" + div("", R"(["island"])", R"([["type","t"],["v","<b>&"]])", "[]") + "]");
  // First block, then its block list, then the script RawBlock, then that block's HTML text.
  EXPECT_EQ(escaped.blocks[0]["c"][1][0]["c"][1],
            R"(<script type="application/json">{"v":"\u003cb\u003e\u0026"}</script>)");
}

TEST(Islands, WithoutATypeStayAsTheyWere) {
  const std::string island = div("i", R"(["island","column-margin"])", R"([["a","b"]])", "[]");
  // A typeless island with a fig- id is left unchanged, and its id gives no cross-reference,
  // unlike the ids of other Divs.
  const auto run = post(R"([{"t":"Div","c":[["fig-x",["island"],[]],[]]}])");
  EXPECT_EQ(run.blocks, json::parse(R"([{"t":"Div","c":[["fig-x",["island"],[]],[]]}])"));
  EXPECT_EQ(run.warnings, "vorb-filter: `.island` div without a `type` attribute was left as is\n");
  EXPECT_TRUE(run.record["crossrefs"].empty());
  EXPECT_TRUE(run.record["islands"].empty());
}

TEST(Islands, WhoseTypeIsNoNameOrNotOneStayAsTheyWere) {
  const struct {
    const char* attributes;
    const char* warning;
  } cases[] = {
      {R"([["type","../../evil"]])", "is not an island name"},
      {R"([["type","a/b"]])", "is not an island name"},
      {R"([["type","a\\b"]])", "is not an island name"},
      {R"([["type",".."]])", "is not an island name"},
      {R"([["type","x\u001by"]])", "is not an island name"},
      {R"([["type","datatable"],["type","chart"]])",
       "vorb-filter: `.island` div with more than one `type` attribute (`datatable`, `chart`) "
       "was left as is\n"},
      {R"([["type","chart"],["h","1"],["type","../../e\u202evil"]])",
       "vorb-filter: `.island` div with more than one `type` attribute (`chart`, "
       "`../../e\\u202evil`) was left as is\n"},
      {R"([["type","chart"],["type","chart"]])", "more than one `type` attribute"},
  };
  // Every rejected island must come back byte for byte, with no island record and a warning.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::string island = div("", R"(["island"])", c.attributes, "[]");
    const auto run = post("[" + island + "]");
    EXPECT_EQ(run.blocks, json::parse("[" + island + "]"));
    EXPECT_TRUE(run.record["islands"].empty());
    EXPECT_NE(run.warnings.find(c.warning), std::string::npos) << run.warnings;
  }
  // The type is quoted escaped and cut.
  const auto run = post(
      "[" +
      div("", R"(["island"])", R"([["type","/\u202e)" + std::string(100, 'x') + R"("]])", "[]") +
      "]");
  EXPECT_EQ(run.warnings, "vorb-filter: `.island` div whose type `/\\u202e" + std::string(58, 'x') +
                              "\u2026` is not an island name (no `/`, `\\`, `..`, control or "
                              "format characters) was left as is\n");
}

TEST(Headers, GiveSectionRecords) {
  // The number span that opens a numbered heading; its text 2.1 stays out of the section title.
  const std::string number_span =
      R"({"t":"Span","c":[["",["header-section-number"],[]],[{"t":"Str","c":"2.1"}]]})";
  const auto header = [](int level, const std::string& attr, const std::string& inlines) {
    return R"({"t":"Header","c":[)" + std::to_string(level) + "," + attr + "," + inlines + "]}";
  };
  // The cases are: a number attribute given twice (the first, 2.1, is kept); no id (no record);
  // levels 300 and -1 (both recorded as 255); a leading no-break space and a trailing Space
  // (trimmed from titles); an empty number (kept as ""); and formulas. A header without a number
  // attribute gets no number key.
  const std::string input =
      "[" +
      header(2, R"(["sec-results",[],[["number","2.1"],["number","x"]]])",
             "[" + number_span + R"(,{"t":"Space"},{"t":"Str","c":"Results"},{"t":"Space"}])") +
      "," + header(1, R"(["",[],[]])", R"([{"t":"Str","c":"No id"}])") + "," +
      header(300, R"(["deep",[],[]])", R"([{"t":"Str","c":"\u00a0Deep"}])") + "," +
      header(-1, R"(["neg",[],[["number",""]]])", "[]") + "," +
      header(3, R"(["energy",[],[]])",
             R"([{"t":"Str","c":"Energy"},{"t":"Space"},{"t":"Math","c":[{"t":"InlineMath"},"E"]},
                 {"t":"Space"},{"t":"Str","c":"levels"}])") +
      "," +
      header(
          3, R"(["energy2",[],[]])",
          R"([{"t":"Str","c":"Energy"},{"t":"Space"},{"t":"Math","c":[{"t":"InlineMath"},"\\frac{E"]},
                 {"t":"Space"},{"t":"Str","c":"levels"}])") +
      "," +
      header(2, R"(["alpha",[],[]])",
             R"([{"t":"Str","c":"Callouts"},{"t":"Space"},{"t":"Str","c":"and"},{"t":"Space"},
                 {"t":"Math","c":[{"t":"InlineMath"},"\\alpha"]},{"t":"Str","c":"-divergences"},
                 {"t":"Emph","c":[{"t":"Math","c":[{"t":"InlineMath"},"\\def\\e{e}"]},
                                  {"t":"Math","c":[{"t":"InlineMath"},"\\e"]}]}])") +
      "]";
  const auto run = post(input);
  EXPECT_EQ(run.record["sections"], json::parse(R"([
    {"id":"sec-results","title":"Results","level":2,"number":"2.1"},
    {"id":"deep","title":"Deep","level":255},
    {"id":"neg","title":"","level":255,"number":""},
    {"id":"energy","title":"Energy E levels","level":3},
    {"id":"energy2","title":"Energy \\frac{E levels","level":3},
    {"id":"alpha","title":"Callouts and \\alpha-divergences\\e","level":2}])"));
  // A formula gives its TeX source, converted (E, \alpha, \e) or not (\frac{E); macro definitions,
  // which the rewrite removes, give nothing. The heading itself shows \alpha kept with its hyphen.
  EXPECT_EQ(run.blocks[6]["c"][2][4]["c"][0][1][0], "vorb-nobreak");
  EXPECT_EQ(run.blocks[6]["c"][2][4]["c"][1][0]["t"], "RawInline");
  // The header keeps its number span; its id is no cross-reference target.
  EXPECT_EQ(run.blocks[0]["c"][2][0], json::parse(number_span));
  EXPECT_TRUE(run.record["crossrefs"].empty());
}

TEST(BlockLists, DropParagraphsEmptiedByMacroDefinitions) {
  const std::string define =
      R"({"t":"Math","c":[{"t":"InlineMath"},"\\newcommand{\\R}{\\mathbb{R}}"]})";
  // What a removed definition leaves inside a paragraph that keeps other content: an empty html
  // RawInline.
  const std::string empty_raw = R"({"t":"RawInline","c":["html",""]})";
  // Two blocks are dropped: a Para holding only a definition, and a Plain holding a definition
  // among a Space, a SoftBreak and empty raw TeX. The Para with text keeps it, and an empty Para
  // and a Space-only Para stay because no definition emptied them.
  const auto run =
      post(R"([{"t":"Para","c":[)" + define + R"(]},{"t":"Plain","c":[{"t":"Space"},)" + define +
           R"(,{"t":"SoftBreak"},{"t":"RawInline","c":["tex",""]}]},)" +
           R"({"t":"Para","c":[{"t":"Str","c":"a"},)" + define + R"(]},)" +
           R"({"t":"Para","c":[]},{"t":"Para","c":[{"t":"Space"}]}])");
  EXPECT_EQ(run.blocks, json::parse(R"([{"t":"Para","c":[{"t":"Str","c":"a"},)" + empty_raw +
                                    R"(]},{"t":"Para","c":[]},{"t":"Para","c":[{"t":"Space"}]}])"));
}

TEST(BlockLists, ReplaceMarginDivsByAsides) {
  const std::string open = R"({"t":"RawBlock","c":["html","<aside class=\"vorb-aside\">"]})";
  const std::string close = R"({"t":"RawBlock","c":["html","</aside>"]})";
  // Nested asides nest; the rest of the list keeps its order.
  const std::string nested = div(
      "a", R"(["margin-aside"])", "[]",
      "[" + para("x") + "," + div("", R"(["column-margin"])", "[]", "[" + para("y") + "]") + "]");
  EXPECT_EQ(post("[" + para("before") + "," + nested + "," + para("after") + "]").blocks,
            json::parse("[" + para("before") + "," + open + "," + para("x") + "," + open + "," +
                        para("y") + "," + close + "," + close + "," + para("after") + "]"));
  // Inside a callout the aside follows the title.
  const auto run = post(
      "[" +
      wrapper(
          R"([["kind","note"]])",
          "[" + div("", R"(["column-margin","callout-note"])", "[]", "[" + para("m") + "]") + "]") +
      "]");
  // Children are rewritten first, so the margin Div is already raw aside blocks when the wrapper
  // becomes an alert; with three blocks there is no single Div to take the body from, and they
  // follow the title. Its callout-note class makes no second alert, since it has no marker
  // wrapper.
  EXPECT_EQ(run.blocks, json::parse("[" +
                                    alert("", "note", R"([{"t":"Str","c":"Note"}])",
                                          open + "," + para("m") + "," + close) +
                                    "]"));
}

TEST(Divs, OtherDivsRecordTheirIds) {
  const std::string plot = div("fig-plot", "[]", "[]", "[" + para("p") + "]");
  const auto run = post("[" + plot + "," + div("sec-x", "[]", "[]", "[]") + "]");
  EXPECT_EQ(run.blocks[0], json::parse(plot));
  // Only fig-plot is recorded, with kind fig like its id prefix and empty text; the sec-x Div
  // gives no record, and both Divs stay unchanged.
  EXPECT_EQ(run.record["crossrefs"], json::parse(R"([{"id":"fig-plot","kind":"fig","text":""}])"));
}

}  // namespace
}  // namespace vorb::filter
