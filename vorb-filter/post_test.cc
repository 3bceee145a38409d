/*
 * Tests for the page record and the post stage as a whole. page_record_json and write_page_record
 * are checked against exact JSON text. The post() helper runs run_post_stage on a Pandoc JSON
 * document and returns three things: the blocks without the trailing record, the record parsed
 * back from its script element, and the warning text. The expectations depend on the record's key
 * order, on absent optional fields being omitted, and on the record being the document's last
 * block.
 */
#include "vorb-filter/post.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "vorb-filter/post_test_support.h"

namespace vorb::filter {
namespace {

using nlohmann::json;
using testing::post;

// An empty PageInfo still writes eight keys in a fixed order. Title, subtitle, date, description,
// order, lang and dir are absent, and access with no tier and no grants is written as {}.
TEST(PageRecord, AnEmptyPageHasTheAlwaysWrittenKeysInOrder) {
  EXPECT_EQ(page_record_json({}),
            R"({"authors":[],"tags":[],"access":{},"sections":[],"crossrefs":[],"terms":[],)"
            R"("refs":[],"islands":[]})");
  const Block block = write_page_record({});
  const RawBlock* raw = block.get_if<RawBlock>();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->format, "html");
  // The element is exactly the opening tag, the JSON and the closing tag, with nothing between
  // them. This is also the opening tag that post() expects when it reads the record back.
  EXPECT_EQ(raw->text, R"(<script type="application/json" id="vorb-page">)" + page_record_json({}) +
                           "</script>");
}

TEST(PageRecord, EveryFieldInFieldOrder) {
  core::PageInfo page;
  page.title = "T";
  page.subtitle = "S";
  page.authors = {"A"};
  page.date = "2026-01-02";
  page.tags = {"x"};
  page.description = "D";
  page.order = 2.5;
  page.access.tier = core::Tier::Internal;
  page.access.grants.users = {"u"};
  page.access.grants.teams = {"o/t"};
  // The second section has no number, so its object is written without a "number" key, while the
  // first carries all four.
  page.sections = {{"sec-a", "A", 2, "1.1"}, {"b", "B", 1, std::nullopt}};
  page.crossrefs = {{"fig-a", "fig", "Figure 1"}};
  page.terms = {"t"};
  page.refs = {"r"};
  page.islands = {"i"};
  page.lang = "ar-EG";
  page.dir = "rtl";
  EXPECT_EQ(page_record_json(page),
            R"({"title":"T","subtitle":"S","authors":["A"],"date":"2026-01-02","tags":["x"],)"
            R"("description":"D","order":2.5,"access":{"tier":"internal","grants":{"users":["u"],)"
            R"("teams":["o/t"]}},"sections":[{"id":"sec-a","title":"A","level":2,"number":"1.1"},)"
            R"({"id":"b","title":"B","level":1}],"crossrefs":[{"id":"fig-a","kind":"fig",)"
            R"("text":"Figure 1"}],"terms":["t"],"refs":["r"],"islands":["i"],"lang":"ar-EG",)"
            R"("dir":"rtl"})");
}

TEST(PageRecord, NumbersAndAccessParts) {
  core::PageInfo page;
  const auto json_of = [&] { return json::parse(page_record_json(page)); };
  // A whole number is still written with a fraction ("2.0"). NaN and negative infinity have no
  // JSON number and come out as null.
  page.order = 2;
  EXPECT_NE(page_record_json(page).find(R"("order":2.0,)"), std::string::npos);
  page.order = std::nan("");
  EXPECT_TRUE(json_of()["order"].is_null());
  page.order = -HUGE_VAL;
  EXPECT_TRUE(json_of()["order"].is_null());
  // Empty access parts are dropped one by one. Users alone give grants without teams and no tier,
  // and a tier with no grants gives no grants object.
  page.access.grants.users = {"u"};
  EXPECT_EQ(json_of()["access"], json::parse(R"({"grants":{"users":["u"]}})"));
  page.access.grants.users.clear();
  page.access.tier = core::Tier::Public;
  EXPECT_EQ(json_of()["access"], json::parse(R"({"tier":"public"})"));
}

TEST(PageRecord, TheElementHidesMarkupCharacters) {
  core::PageInfo page;
  page.title = "A & B </script><b>";
  const std::string text = write_page_record(page).get_if<RawBlock>()->text;
  EXPECT_NE(text.find(R"("title":"A \u0026 B \u003c/script\u003e\u003cb\u003e")"),
            std::string::npos);
  // The only literal "</script>" left is the closing tag, whose nine characters end the text.
  EXPECT_EQ(text.find("</script>"), text.size() - 9);
  // Reading the element back through post() and a JSON parse gives the title exactly as the
  // metadata wrote it.
  EXPECT_EQ(post("[]", R"({"title":{"t":"MetaString","c":"A & B </script><b>"}})").record["title"],
            "A & B </script><b>");
}

TEST(PostStage, AppendsTheRecordAsTheLastBlock) {
  const auto run = post(R"([{"t":"Para","c":[{"t":"Str","c":"x"}]}])",
                        R"({"title":{"t":"MetaString","c":"  Hello  "}})");
  // The walk leaves a plain paragraph unchanged, and post() has already removed the record, so the
  // blocks equal the input.
  EXPECT_EQ(run.blocks, json::parse(R"([{"t":"Para","c":[{"t":"Str","c":"x"}]}])"));
  // The metadata title "  Hello  " is trimmed to "Hello".
  EXPECT_EQ(run.record["title"], "Hello");
  EXPECT_EQ(run.warnings, "");
}

TEST(PostStage, CollectsSortedSetsAndFirstCrossrefs) {
  // Each helper writes one inline as Pandoc JSON: a term span with a key, a span carrying only an
  // id, and a quarto-xref link to "#target".
  const auto term = [](const char* key) {
    return std::string(R"({"t":"Span","c":[["",["term"],[["key",")") + key +
           R"("]]],[{"t":"Str","c":"x"}]]})";
  };
  const auto xref = [](const char* target, const char* text) {
    return std::string(R"({"t":"Link","c":[["",["quarto-xref"],[]],[{"t":"Str","c":")") + text +
           R"("}],["#)" + target + R"(",""]]})";
  };
  const auto target = [](const char* id) {
    return std::string(R"({"t":"Span","c":[[")") + id + R"(",[],[]],[]]})";
  };
  const auto run = post(R"([{"t":"Para","c":[)" + term("gamma") + "," + term("alpha") + "," +
                        term("gamma") + "," + target("fig-b") + "," + target("tbl-a") + "," +
                        target("fig-b") + "," + xref("fig-b", "One") + "," + xref("fig-b", "Two") +
                        "," + xref("sec-x", "Three") + "]}]");
  // The keys gamma, alpha, gamma come out as the set alpha, gamma, sorted with repeats dropped.
  EXPECT_EQ(run.record["terms"], json::parse(R"(["alpha","gamma"])"));
  // fig-b is a target three times but listed once, and its text is "One", the first link to it,
  // not "Two". tbl-a has no link, so its text is empty. sec-x is linked but is no target here, so
  // it gets no entry.
  EXPECT_EQ(run.record["crossrefs"], json::parse(R"([{"id":"fig-b","kind":"fig","text":"One"},
                            {"id":"tbl-a","kind":"tbl","text":""}])"));
}

// The warnings follow the stage's order. The island warning comes first, from the first block. The
// maths failure comes from the walk, and the access error comes last, because metadata is read
// after the walk.
TEST(PostStage, WarningsComeInTheirOrder) {
  core::MathSetup setup;
  const auto run = post(
      R"([{"t":"Div","c":[["",["island"],[]],[]]},{"t":"Para","c":[{"t":"Math","c":[{"t":"InlineMath"},"\\frac{x"]}]}])",
      R"({"vorb":{"t":"MetaMap","c":{"access":{"t":"MetaString","c":"all"}}}})", setup);
  // The substring up to and including the first line feed is the first warning line.
  EXPECT_EQ(run.warnings.substr(0, run.warnings.find('\n') + 1),
            "vorb-filter: `.island` div without a `type` attribute was left as is\n");
  EXPECT_TRUE(run.warnings.ends_with(
      "vorb-filter: error: `vorb.access: all` is not a tier (public, internal or private)\n"))
      << run.warnings;
  EXPECT_NE(run.warnings.find("vorb-filter: could not convert maths `\\frac{x`: "),
            std::string::npos);
}

}  // namespace
}  // namespace vorb::filter
