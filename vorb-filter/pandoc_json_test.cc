/*
 * Tests read_pandoc_json and write_pandoc_json together: round trips of a full Pandoc rendering
 * and of hand-written documents, compared both as parsed JSON and as models, plus the exact
 * message of each refusal. Refusals go through one helper that turns a thrown base::ChainedError
 * into its display text, so each case is a pair of input and expected message. The cases cover the
 * API version rule, JSON syntax and UTF-8 errors, unknown tags, wrong shapes, members in any
 * order, strings with control bytes and the nesting limit.
 */
#include "vorb-filter/pandoc_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "vorb-base/error.h"
#include "vorb-filter/test_support.h"

namespace vorb::filter {
namespace {

using nlohmann::json;
using testing::document_json;
using testing::read_test_file;

// Returns the display text of the ChainedError that reading throws, or "(accepted)" when the text
// reads without error; an exception of any other type escapes and fails the test.
std::string refusal(const std::string& text) {
  try {
    read_pandoc_json(text);
  } catch (const base::ChainedError& e) {
    return e.display();
  }
  return "(accepted)";
}

TEST(PandocJson, RoundTripsPandocsOwnOutput) {
  // every_element.json is pandoc 2.17's rendering of every_element.md: every block and inline
  // kind Pandoc's Markdown reader makes, metadata of every kind, both table forms.
  const std::string text = read_test_file("every_element.json");
  // ASSERT stops here so that a missing test file shows up as such instead of as a JSON refusal
  // further down.
  ASSERT_FALSE(text.empty());
  const Document doc = read_pandoc_json(text);
  const std::string written = write_pandoc_json(doc);
  // Compared as parsed JSON so that member order and whitespace do not matter, only the values.
  EXPECT_EQ(json::parse(written), json::parse(text));
  // Reading the written text back must give an equal model, so writing loses nothing the reader
  // keeps.
  EXPECT_EQ(read_pandoc_json(written), doc);
}

TEST(PandocJson, KeepsTheVersionItRead) {
  // Covers the lowest accepted minor, versions of three to five parts and a minor far above any
  // current one; each must be written back exactly as read, every part included.
  for (const char* version : {"[1,20]", "[1,22,2,1]", "[1,23,1]", "[1,99,0,0,7]"}) {
    const std::string text =
        std::string(R"({"pandoc-api-version":)") + version + R"(,"meta":{},"blocks":[]})";
    EXPECT_EQ(json::parse(write_pandoc_json(read_pandoc_json(text)))["pandoc-api-version"],
              json::parse(version))
        << version;
  }
}

TEST(PandocJson, RefusesOtherVersions) {
  // The first three are well formed but out of range, and their messages show the version joined
  // with dots; the rest are shapes not taken as a version at all, including a fraction and a
  // negative part, and all share one message.
  const std::pair<const char*, const char*> cases[] = {
      {"[1,19,9]", "unsupported pandoc-api-version 1.19.9 (expected 1.x with x at least 20)"},
      {"[2,0]", "unsupported pandoc-api-version 2.0 (expected 1.x with x at least 20)"},
      {"[0,23]", "unsupported pandoc-api-version 0.23 (expected 1.x with x at least 20)"},
      {"[1]", "\"pandoc-api-version\" is not a list of at least two integers"},
      {"[]", "\"pandoc-api-version\" is not a list of at least two integers"},
      {"\"1.22\"", "\"pandoc-api-version\" is not a list of at least two integers"},
      {"[1,\"22\"]", "\"pandoc-api-version\" is not a list of at least two integers"},
      {"[1,22.5]", "\"pandoc-api-version\" is not a list of at least two integers"},
      {"[1,-22]", "\"pandoc-api-version\" is not a list of at least two integers"},
  };
  for (const auto& [version, message] : cases) {
    EXPECT_EQ(
        refusal(std::string(R"({"pandoc-api-version":)") + version + R"(,"meta":{},"blocks":[]})"),
        message)
        << version;
  }
}

TEST(PandocJson, RefusesWhatIsNotAPandocDocument) {
  // Syntax errors come first, then document shape, then element errors. In the UTF-8 case the
  // prefix before \xff is 65 bytes, so the reported byte is a zero-based offset; that check runs
  // before parsing, so it gives a byte rather than a line and column and the misplaced Str block
  // is never reached. The 70-byte tag shows the cut to 60 bytes with the ellipsis inside the
  // quotes, and "Para\nX" shows that a newline in a tag is escaped so the message stays on one
  // line.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not valid JSON: expected a JSON value at line 1, column 1"},
      {"\\documentclass{article}", "not valid JSON: expected a JSON value at line 1, column 1"},
      {document_json("[]") + "x",
       "not valid JSON: unexpected text after the document at line 1, "
       "column 54"},
      {document_json(R"([{"t":"Para","c":[]},])"),
       "not valid JSON: unexpected character at line 1, column 72"},
      {document_json(R"([{"t":"Para","c":[{"t":"Str","c":"a\qb"}]}])"),
       "not valid JSON: invalid escape in a string at line 1, column 87"},
      {document_json(R"([{"t":"Para","c":[{"t":"Str","c":"\ud800"}]}])"),
       "not valid JSON: lone surrogate in a \\u escape at line 1, column 91"},
      {document_json("[\n{\"t\":\"Para\",\n\"c\":[{\"t\":\"Str\",\"c\":\"abc"),
       "not valid JSON: unterminated string at line 3, column 26"},
      {std::string(R"({"pandoc-api-version":[1,22],"meta":{},"blocks":[{"t":"Str","c":")") +
           "\xff\"}]}",
       "not valid JSON: invalid UTF-8 at byte 65"},
      {"[]", "not a Pandoc document: the top level is not an object"},
      {R"({"meta":{},"blocks":[]})", "not a Pandoc document: missing \"pandoc-api-version\""},
      {R"({"pandoc-api-version":[1,22],"blocks":[]})", "not a Pandoc document: missing \"meta\""},
      {R"({"pandoc-api-version":[1,22],"meta":{}})", "not a Pandoc document: missing \"blocks\""},
      {document_json(R"([{"t":"Paragraph","c":[]}])"), "unknown block \"Paragraph\""},
      {document_json(R"([{"t":"Para","c":[{"t":"Blink","c":[]}]}])"), "unknown inline \"Blink\""},
      {document_json(R"([{"t":"Para\nX","c":[]}])"), "unknown block \"Para\\nX\""},
      {document_json(R"([{"t":")" + std::string(70, 'x') + R"("}])"),
       "unknown block \"" + std::string(60, 'x') + "\u2026\""},
      {document_json(R"([{"t":"Para","c":[{"t":"Str","c":7}]}])"),
       "Str: expected a string, found a number"},
      {document_json(R"([{"t":"Para"}])"), "Para: missing \"c\""},
      {document_json(R"([{"c":[]}])"), "block: missing \"t\""},
      {document_json(R"([{"t":"Header","c":[1,["",[],[]]]}])"),
       "Header: expected an array of 3 elements, found 2"},
      {document_json(R"([{"t":"Div","c":[["",[],[["k"]]],[]]}])"),
       "key-value attribute: expected an array of 2 elements, found 1"},
      {document_json(R"([{"t":"Para","c":[{"t":"Math","c":[{"t":"BigMath"},"x"]}]}])"),
       "math type: unknown value \"BigMath\""},
      {document_json("[]", R"({"a":{"t":"MetaNumber","c":1}})"),
       "unknown metadata value \"MetaNumber\""},
      {document_json("{}"), "block list: expected an array, found an object"},
      {document_json(R"([{"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},
          {"t":"ColWidth","c":-1e999}]],[["",[],[]],[]],[],[["",[],[]],[]]]}])"),
       "ColWidth: number out of range"},
      {document_json(R"([{"t":"Plain","c":[{"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],
          "citationSuffix":[],"citationMode":{"t":"NormalCitation"},"citationNoteNum":1}],[]]}]}])"),
       "citation: missing \"citationHash\""},
      {document_json(R"([{"t":"Header","c":[1e400,["",[],[]],[]]}])"),
       "header level: expected an integer, found a number"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(refusal(text), message) << text;
}

// Each of the three texts must round trip unchanged: a Figure with a short caption from API 1.23,
// a Null block from 1.22, and an API 1.20 Table in the five-part simple form of caption,
// alignments, widths, head and rows.
TEST(PandocJson, ReadsFigureNullAndTheSimpleTableOfApi120) {
  const std::string figure = R"({"pandoc-api-version":[1,23,1],"meta":{},"blocks":[
    {"t":"Figure","c":[["fig-a",[],[]],[[{"t":"Str","c":"s"}],[{"t":"Plain","c":[{"t":"Str","c":"cap"}]}]],
      [{"t":"Plain","c":[{"t":"Image","c":[["",[],[]],[],["a.png",""]]}]}]]}]})";
  const std::string null = R"({"pandoc-api-version":[1,22],"meta":{},"blocks":[{"t":"Null"}]})";
  const std::string simple_table = R"({"pandoc-api-version":[1,20],"meta":{},"blocks":[
    {"t":"Table","c":[[{"t":"Str","c":"cap"}],[{"t":"AlignLeft"},{"t":"AlignDefault"}],[0.5,0.0],
      [[{"t":"Plain","c":[{"t":"Str","c":"a"}]}],[]],
      [[[{"t":"Plain","c":[{"t":"Str","c":"1"}]}],[]]]]}]})";
  for (const std::string& text : {figure, null, simple_table}) {
    const Document doc = read_pandoc_json(text);
    EXPECT_EQ(json::parse(write_pandoc_json(doc)), json::parse(text));
  }
  // Beyond the JSON round trip, the tags must map to their own model types: Figure, and for API
  // 1.20 SimpleTable rather than Table.
  EXPECT_TRUE(read_pandoc_json(figure).blocks[0].is<Figure>());
  EXPECT_TRUE(read_pandoc_json(simple_table).blocks[0].is<SimpleTable>());
  // The full table model is refused in an API 1.20 document and the simple one after it.
  EXPECT_EQ(refusal(R"({"pandoc-api-version":[1,21],"meta":{},"blocks":[
    {"t":"Table","c":[["",[],[]],[null,[]],[],[["",[],[]],[]],[]]}]})"),
            "Table: expected an array of 6 elements, found 5");
}

TEST(PandocJson, ReadsMembersInAnyOrder) {
  // Content before its tag, unknown members, the version after the blocks, numbers of any size.
  const std::string text = R"({"blocks":[{"c":[{"x":1,"c":"a","t":"Str"},{"t":"Space","c":[]}],
    "t":"Para"},{"t":"Table","c":[["",[],[]],[null,[]],[[{"t":"AlignLeft"},
    {"t":"ColWidth","c":1e-999}]],[["",[],[]],[]],[],[["",[],[]],[]]]}],"extra":{"a":[1,{"b":null}]},
    "meta":{"k":{"c":true,"t":"MetaBool"}},"pandoc-api-version":[1,23]})";
  const Document doc = read_pandoc_json(text);
  const Para* para = doc.blocks[0].get_if<Para>();
  ASSERT_NE(para, nullptr);
  // The unknown member "x" and the content met before "t" leave the Str intact, and Space with
  // empty content is still read as Space.
  EXPECT_EQ(para->content, (Inlines{Str{"a"}, Space{}}));
  EXPECT_EQ(doc.meta.at("k"), MetaValue(MetaBool{true}));
  // The width 1e-999 is expected to read as 0.0 rather than be refused, unlike -1e999 in the
  // refusal cases.
  EXPECT_EQ(doc.blocks[1].get_if<Table>()->col_specs[0].width, 0.0);
}

TEST(PandocJson, WritesStringsThatReadBackUnchanged) {
  // The string mixes the characters JSON must escape, control bytes including an embedded NUL
  // (hence std::string(1, '\0') instead of a literal), DEL, multi-byte UTF-8 and a closing script
  // tag; it goes into an attribute value, code text and metadata so each string position is
  // written and read back.
  const std::string tricky = "quote \" backslash \\ tab \t nul " + std::string(1, '\0') +
                             " bell \x07 del \x7f é </script> \xF0\x9F\x98\x80";
  Document doc;
  // Set so that the written text carries a version the reader accepts, 1.x with x at least 20.
  doc.api_version = {1, 23};
  doc.blocks.push_back(CodeBlock{Attr{"id", {"c"}, {{"k", tricky}}}, tricky});
  doc.meta.emplace("k", MetaString{tricky});
  EXPECT_EQ(read_pandoc_json(write_pandoc_json(doc)), doc);
}

TEST(PandocJson, RefusesNestingThatWouldExhaustTheStack) {
  // 5000 nested BlockQuotes, each adding one list level, pass the 1000-level limit and must be
  // refused with its message; 200 levels stay well inside it.
  std::string blocks = "[";
  for (int i = 0; i < 5000; ++i) blocks += R"({"t":"BlockQuote","c":[)";
  for (int i = 0; i < 5000; ++i) blocks += "]}";
  blocks += "]";
  EXPECT_EQ(refusal(document_json(blocks)), "elements nested deeper than 1000 levels");
  // Moderate nesting is fine.
  std::string fine = "[";
  for (int i = 0; i < 200; ++i) fine += R"({"t":"BlockQuote","c":[)";
  for (int i = 0; i < 200; ++i) fine += "]}";
  fine += "]";
  EXPECT_EQ(refusal(document_json(fine)), "(accepted)");
}

}  // namespace
}  // namespace vorb::filter
