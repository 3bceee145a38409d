/*
 * Tests the plain-text helpers by feeding Pandoc JSON through testing::document and comparing the
 * exact text they return, and checks vorb-base's capitalize_first on single strings. Each failing
 * expectation streams its input, so the output shows which case failed.
 */
#include "vorb-filter/text.h"

#include <gtest/gtest.h>

#include "vorb-base/unicode.h"

#include "vorb-filter/test_support.h"

namespace vorb::filter {
namespace {

// Wraps the inlines in a one-paragraph document and returns only what inline_plain_text adds for
// them.
std::string inline_text(const std::string& inlines_json) {
  const Document doc = testing::document(R"([{"t":"Para","c":)" + inlines_json + "}]");
  std::string out = "<";  // the text is appended, never replaced
  inline_plain_text(out, doc.blocks[0].get_if<Para>()->content);
  // Dropping the marker leaves only the appended text; had the call replaced `out`, "Figure 1"
  // would come back as "igure 1".
  return out.substr(1);
}

// Space and each break give one space ("a  b" gets two, from SoftBreak and LineBreak). Quoted
// gives its content without marks, and Note and RawInline give nothing. Math and Code give their
// source, and an Image gives its alt text. A Cite gives its content, not a citation prefix, and
// nested styling keeps inner spaces.
TEST(InlinePlainText, FollowsTheTableOfKinds) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"t":"Str","c":"Figure"},{"t":"Space"},{"t":"Str","c":"1"}])", "Figure 1"},
      {R"([{"t":"Str","c":"a"},{"t":"SoftBreak"},{"t":"LineBreak"},{"t":"Str","c":"b"}])", "a  b"},
      {R"([{"t":"Quoted","c":[{"t":"DoubleQuote"},[{"t":"Str","c":"x"}]]}])", "x"},
      {R"([{"t":"Str","c":"a"},{"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"n"}]}]}])", "a"},
      {R"([{"t":"RawInline","c":["html","<b>"]},{"t":"Str","c":"b"}])", "b"},
      {R"([{"t":"Math","c":[{"t":"InlineMath"},"\\alpha"]}])", "\\alpha"},
      {R"([{"t":"Code","c":[["",[],[]],"x = 1"]}])", "x = 1"},
      {R"([{"t":"Link","c":[["",[],[]],[{"t":"Emph","c":[{"t":"Str","c":"see"},{"t":"Space"},
          {"t":"Str","c":"here"}]}],["#x",""]]}])",
       "see here"},
      {R"([{"t":"Image","c":[["",[],[]],[{"t":"Str","c":"alt"}],["a.png","t"]]}])", "alt"},
      {R"([{"t":"Cite","c":[[{"citationId":"k","citationPrefix":[{"t":"Str","c":"pre"}],
          "citationSuffix":[],"citationMode":{"t":"NormalCitation"},"citationNoteNum":1,
          "citationHash":0}],[{"t":"Str","c":"[@k]"}]]}])",
       "[@k]"},
      {R"([{"t":"Span","c":[["",[],[]],[{"t":"Strong","c":[{"t":"SmallCaps","c":[
          {"t":"Str","c":" in "}]}]}]]}])",
       " in "},
  };
  for (const auto& [inlines, text] : cases) EXPECT_EQ(inline_text(inlines), text) << inlines;
}

std::string blocks_text(const std::string& blocks_json) {
  return blocks_plain_text(testing::document(blocks_json).blocks);
}

// Div and BlockQuote are entered, while CodeBlock and BulletList give no line. An empty Para adds
// no empty line. Leading spaces stay, and trailing white space is dropped, whether a Space inline
// or U+2003. No blocks give the empty text.
TEST(BlocksPlainText, JoinsTextBlocksWithLineFeeds) {
  const std::string one = R"({"t":"Para","c":[{"t":"Str","c":"One"}]})";
  const std::string two = R"({"t":"Para","c":[{"t":"Str","c":"Two"}]})";
  const std::string code = R"({"t":"CodeBlock","c":[["",[],[]],"x = 1"]})";
  const std::string list = R"({"t":"BulletList","c":[[)" + one + "]]}";
  const std::pair<std::string, std::string> cases[] = {
      {"[" + one + "," + code + "," + two + "]", "One\nTwo"},
      {"[" + one + "," + list + "," + two + "]", "One\nTwo"},
      {R"([{"t":"Div","c":[["",[],[]],[)" + one + "," + two + "]]}]", "One\nTwo"},
      {R"([{"t":"Para","c":[]},)" + one + "]", "One"},
      {R"([{"t":"Para","c":[{"t":"Str","c":"  lead"},{"t":"Space"}]}])", "  lead"},
      {R"([{"t":"BlockQuote","c":[{"t":"Para","c":[{"t":"Str","c":"q"},{"t":"Space"}]}]},)" + two +
           "]",
       "q\nTwo"},
      {R"([{"t":"Header","c":[1,["",[],[]],[{"t":"Str","c":"H"}]]},{"t":"Plain","c":[
          {"t":"Str","c":"p\u2003"}]}])",
       "H\np"},
      {"[]", ""},
  };
  for (const auto& [blocks, text] : cases) EXPECT_EQ(blocks_text(blocks), text) << blocks;
}

// Only the first character changes, by its full uppercase mapping, which may lengthen the text: ß
// becomes SS and ǆ becomes Ǆ, not a title-case form. A leading digit or the empty text stays as
// is, and the ı after the first letter is untouched.
TEST(CapitalizeFirst, UsesTheFullUpperCaseMapping) {
  const std::pair<const char*, const char*> cases[] = {
      {"note", "Note"}, {"éclair", "Éclair"}, {"ßeta", "SSeta"}, {"1st", "1st"},
      {"", ""},         {"ǆemal", "Ǆemal"},   {"ŉx", "ʼNx"},     {"iı", "Iı"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(base::capitalize_first(text), expected) << text;
}

}  // namespace
}  // namespace vorb::filter
