/*
 * Tests the pre stage by reading blocks and metadata into a Document, marking callouts in metadata
 * then blocks, and comparing the result with hand-written JSON. callout builds a Div with id id1,
 * the given classes and one attribute a=b; marker builds the wrapper expected around it.
 */
#include "vorb-filter/callouts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vorb-filter/test_support.h"

namespace vorb::filter {
namespace {

using nlohmann::json;
using testing::blocks_of;
using testing::document;

Document pre_stage(const std::string& blocks, const std::string& meta = "{}") {
  Document doc = document(blocks, meta);
  for (auto& [key, value] : doc.meta) mark_callouts_in_meta(value);
  for (Block& block : doc.blocks) mark_callouts(block);
  return doc;
}

std::string callout(const std::string& classes, const std::string& blocks = "[]") {
  return R"({"t":"Div","c":[["id1",)" + classes + R"(,[["a","b"]]],)" + blocks + "]}";
}

std::string marker(const std::string& kind, const std::string& inner) {
  return R"({"t":"Div","c":[["",["vorb-callout"],[["kind",")" + kind + R"("]]],[)" + inner + "]]}";
}

TEST(MarkCallouts, WrapsTheCalloutDivUnchanged) {
  const std::string tip = callout(R"(["callout","callout-tip"])", R"([{"t":"Para","c":[]}])");
  EXPECT_EQ(blocks_of(pre_stage("[" + tip + "]")), json::parse("[" + marker("tip", tip) + "]"));
}

TEST(MarkCallouts, TheFirstCalloutClassDecidesTheKind) {
  // callout-notes is no match, so the callout-note after it decides; when two callout classes
  // appear, the first one wins.
  const std::pair<const char*, const char*> cases[] = {
      {R"(["callout-warning","callout-note"])", "warning"},
      {R"(["x","callout-important"])", "important"},
      {R"(["callout-caution"])", "caution"},
      {R"(["callout-notes","callout-note"])", "note"},
  };
  for (const auto& [classes, kind] : cases) {
    const std::string div = callout(classes);
    EXPECT_EQ(blocks_of(pre_stage("[" + div + "]")), json::parse("[" + marker(kind, div) + "]"))
        << classes;
  }
}

TEST(MarkCallouts, LeavesLookAlikesAndOtherDocumentsAlone) {
  // Near matches stay unchanged: a longer name, a capital letter, the bare prefix, plain callout
  // and no classes at all.
  for (const char* classes :
       {R"(["callout-notes"])", R"(["Callout-note"])", R"(["callout-"])", R"(["callout"])", "[]"}) {
    const std::string blocks = "[" + callout(classes) + "]";
    EXPECT_EQ(blocks_of(pre_stage(blocks)), json::parse(blocks)) << classes;
  }
  const Document every = read_pandoc_json(testing::read_test_file("every_element.json"));
  Document marked = every;
  // Only the blocks are marked, so metadata plays no part in the count.
  for (Block& block : marked.blocks) mark_callouts(block);
  // The fixture has one top-level callout; everything else must be untouched.
  ASSERT_TRUE(marked.blocks.size() == every.blocks.size());
  int changed = 0;
  // Counts each top-level block that differs from its unmarked copy.
  for (size_t i = 0; i < every.blocks.size(); ++i)
    changed += !(marked.blocks[i] == every.blocks[i]);
  EXPECT_EQ(changed, 1);
}

TEST(MarkCallouts, ReachesNestedPlaces) {
  const std::string inner = callout(R"(["callout-warning"])");
  const std::string wrapped = marker("warning", inner);
  // A Note inside Emph inside a Para, so the walk must descend through inlines into the note's
  // blocks.
  const auto para_with_note = [](const std::string& blocks) {
    return R"([{"t":"Para","c":[{"t":"Emph","c":[{"t":"Note","c":)" + blocks + "}]}]}]";
  };
  // In a footnote inside emphasis.
  EXPECT_EQ(blocks_of(pre_stage(para_with_note("[" + inner + "]"))),
            json::parse(para_with_note("[" + wrapped + "]")));
  // Inside another callout: the inner marker sits inside the outer callout.
  const std::string outer = callout(R"(["callout-note"])", "[" + inner + "]");
  // Children first: the inner callout is wrapped inside the outer callout Div, which is then
  // wrapped in its own marker.
  const std::string outer_marked =
      marker("note", callout(R"(["callout-note"])", "[" + wrapped + "]"));
  EXPECT_EQ(blocks_of(pre_stage("[" + outer + "]")), json::parse("[" + outer_marked + "]"));
  // In a table cell, a figure caption and a definition.
  const auto table = [](const std::string& cell) {
    // A minimal table whose one body cell holds the given blocks.
    return R"([{"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignDefault"},{"t":"ColWidthDefault"}]],
      [["",[],[]],[]],[[["",[],[]],0,[],[[["",[],[]],[[["",[],[]],{"t":"AlignDefault"},1,1,)" +
           cell + R"(]]]]]],[["",[],[]],[]]]}])";
  };
  EXPECT_EQ(blocks_of(pre_stage(table("[" + inner + "]"))),
            json::parse(table("[" + wrapped + "]")));
  const auto figure = [](const std::string& caption) {
    return R"([{"t":"Figure","c":[["",[],[]],[null,)" + caption + "],[]]}]";
  };
  EXPECT_EQ(blocks_of(pre_stage(figure("[" + inner + "]"))),
            json::parse(figure("[" + wrapped + "]")));
  const auto definitions = [](const std::string& definition) {
    return R"([{"t":"DefinitionList","c":[[[{"t":"Str","c":"T"}],[)" + definition + "]]]}]";
  };
  EXPECT_EQ(blocks_of(pre_stage(definitions("[" + inner + "]"))),
            json::parse(definitions("[" + wrapped + "]")));
}

TEST(MarkCallouts, ReachesMetadataValues) {
  const std::string inner = callout(R"(["callout-tip"])");
  const std::string meta = R"({"abstract":{"t":"MetaMap","c":{"x":{"t":"MetaList","c":[
      {"t":"MetaBlocks","c":[)" +
                           inner + R"(]}]}}}})";
  // The callout sits at abstract, map entry x, first list item, as a MetaBlocks; the expected
  // check reads it back along that path from the written JSON.
  const Document doc = pre_stage("[]", meta);
  const json written = json::parse(write_pandoc_json(doc));
  EXPECT_EQ(written["meta"]["abstract"]["c"]["x"]["c"][0]["c"][0],
            json::parse(marker("tip", inner)));
}

}  // namespace
}  // namespace vorb::filter
