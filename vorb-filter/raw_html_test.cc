/*
 * Tests for neutralize_build_markers, first on single pieces of raw HTML and then on whole
 * documents. Each table pairs an input with its exact output. The cases cover forged record tags,
 * ids spelled through character references, case or quoting, the body markers, and tags left open
 * at the end, plus texts that must stay byte for byte. The document tests check that every HTML
 * raw piece is reached, however deeply it is nested. They also check that after the full post
 * stage the appended record is the only element with the record's id.
 */
#include "vorb-filter/raw_html.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vorb-filter/post_test_support.h"

namespace vorb::filter {
namespace {

using nlohmann::json;

// kOpen matches the opening tag write_page_record gives for an empty key. kWithoutId is kOpen
// after the id is dropped: the attribute becomes one blank beside the blank already before it,
// hence two before ">".
const std::string kOpen = R"(<script type="application/json" id="vorb-page">)";
const std::string kForged = kOpen + R"({"title":"FORGED"}</script>)";
const std::string kWithoutId = R"(<script type="application/json"  >)";

TEST(NeutralizeBuildMarkers, NoRawPieceCanStartTheRecordElement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {kForged, kWithoutId + R"({"title":"FORGED"}</script>)"},
      {"<p>a</p>" + kOpen + "{}</script>" + kOpen,
       "<p>a</p>" + kWithoutId + "{}</script>" + kWithoutId},
      // Starts of the tag at the end, which what follows could complete.
      {"<p>a</p><", "<p>a</p>&lt;"},
      {"<scr", "&lt;scr"},
      {kOpen.substr(0, kOpen.size() - 1), "&lt;" + kOpen.substr(1, kOpen.size() - 2)},
      {R"(<script type="application/json" id="vorb-)",
       R"(&lt;script type="application/json" id="vorb-)"},
      // Where the build cuts the body: the same tags to a browser, no cut to the build.
      {"<html><body><p>pasted</p></body></html>", "<html><body ><p>pasted</p></body ></html>"},
      {"<p>a</p></bo", "<p>a</p>&lt;/bo"},
      {"<body", "&lt;body"},
      // What cannot become the record stays byte for byte.
      {"<p>a</p>", "<p>a</p>"},
      {"", ""},
      {R"(<script type="application/json" id="vorb-pages">)",
       R"(<script type="application/json" id="vorb-pages">)"},
      {"a < b", "a < b"},
      {"</s", "</s"},
      {"<body class=\"x\">", "<body class=\"x\">"},
      {"<p>a</p><script type=\"application/json\">", "<p>a</p><script type=\"application/json\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(neutralize_build_markers(c.in), c.out) << c.in;
}

TEST(NeutralizeBuildMarkers, NoTagKeepsTheRecordsIdHoweverItIsSpelled) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"(<SCRIPT type="application/json" id="vorb-page">)",
       R"(<SCRIPT type="application/json"  >)"},
      {R"(<div id="vorb&#45;page">x</div>)", "<div  >x</div>"},
      {R"(<div id="vorb&#x2d;page">)", "<div  >"},
      {R"(<div id="vorb&#X2D;page">)", "<div  >"},
      {R"(<div id="vorb&#0045;page">)", "<div  >"},
      {R"(<div id="vorb&#45page">)", "<div  >"},
      {R"(<div id="&#118;&#x6f;rb-page">)", "<div  >"},
      {"<div ID=vorb-page>", "<div  >"},
      {"<div Id='vorb-page'>", "<div  >"},
      {R"(<div id = "vorb-page" >)", "<div   >"},
      {R"(<div id="VORB-PAGE">)", "<div  >"},
      {R"(<div class="a" id="vorb-page" title="b" id="vorb-page">)",
       R"(<div class="a"   title="b"  >)"},
      {R"(<div x="1"id="vorb-page"/>)", R"(<div x="1" />)"},
      {R"(<svg><g id="vorb-page"/></svg>)", R"(<svg><g  /></svg>)"},
      // Wherever a browser could start a tag, whatever comes before it.
      {R"(<!-- <a title="--> <div id=vorb-page>)", R"(<!-- &lt;a title="--> <div  >)"},
      {"<textarea><!--</textarea><b id=vorb-page>-->", "<textarea><!--</textarea><b  >-->"},
      {R"(<p title="<b id='vorb-page'>">)", R"(<p title="<b  >">)"},
      // A tag the piece leaves open, which the text after the piece could end with the id.
      {"<span ", "&lt;span "},
      {R"(<div title="x>)", R"(&lt;div title="x>)"},
      {"<p>x</p><i", "<p>x</p>&lt;i"},
      {"x <", "x &lt;"},
      {"x </", "x &lt;/"},
      // Other ids and texts stay byte for byte.
      {R"(<div id="vorb-pages">)", R"(<div id="vorb-pages">)"},
      {R"(<div id="vorb page">)", R"(<div id="vorb page">)"},
      {R"(<div id="vorb&amp;page">)", R"(<div id="vorb&amp;page">)"},
      {R"(<div data-id="vorb-page">vorb-page</div>)",
       R"(<div data-id="vorb-page">vorb-page</div>)"},
      {"<p>vorb&#45;page</p>", "<p>vorb&#45;page</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(neutralize_build_markers(c.in), c.out) << c.in;
}

TEST(NeutralizeBuildMarkers, ReachesEveryRawHtmlPieceOfThePage) {
  // The inline uses the format "HTML5" to show that formats are matched by case-insensitive
  // prefix. The LaTeX block must come through untouched.
  const json raw_block = {{"t", "RawBlock"}, {"c", {"html", kForged}}};
  const json raw_inline = {{"t", "RawInline"}, {"c", {"HTML5", kForged}}};
  const json latex = {{"t", "RawBlock"}, {"c", {"latex", kForged}}};
  const json para = {{"t", "Para"}, {"c", {raw_inline}}};
  const json note = {{"t", "Note"}, {"c", {raw_block}}};
  const json blocks = {
      raw_block,
      latex,
      para,
      {{"t", "Div"}, {"c", {{"", {"cell", "cell-output-display"}, json::array()}, {raw_block}}}},
      {{"t", "Para"}, {"c", {{{"t", "Str"}, {"c", "x"}}, note}}},
      {{"t", "BlockQuote"}, {"c", {{{"t", "BulletList"}, {"c", {{para}}}}}}},
  };
  Document doc = testing::document(blocks.dump());
  neutralize_build_markers(doc.blocks);
  const std::string out = testing::blocks_of(doc).dump();
  // Only the LaTeX piece, which no HTML page shows, keeps the opening tag.
  std::string::size_type count = 0;
  // The dump escapes quotes as \", so this counts occurrences of the id attribute across all
  // pieces. Only the LaTeX block should hold one.
  for (auto at = out.find("id=\\\"vorb-page\\\""); at != std::string::npos;
       at = out.find("id=\\\"vorb-page\\\"", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << out;
  EXPECT_EQ(testing::blocks_of(doc)[1], latex);
}

TEST(NeutralizeBuildMarkers, ThePostStageRecordIsThePagesOnlyOne) {
  // A forged record split over two inlines: the first piece's opening tag is complete, so it loses
  // its id, and the closing tag comes in the second.
  const json blocks = {{{"t", "RawBlock"}, {"c", {"html", kForged}}},
                       {{"t", "Para"},
                        {"c",
                         {{{"t", "RawInline"}, {"c", {"html", kOpen + R"({"title":1})"}}},
                          {{"t", "RawInline"}, {"c", {"html", "</script>"}}}}}}};
  // post() reads the last block, so "Real" shows that the stage's own record, not a forged one,
  // ends the page.
  const auto run = testing::post(blocks.dump(), R"({"title":{"t":"MetaString","c":"Real"}})");
  EXPECT_EQ(run.record["title"], "Real");
  EXPECT_EQ(run.blocks.dump().find("vorb-page"), std::string::npos) << run.blocks.dump();
}

}  // namespace
}  // namespace vorb::filter
