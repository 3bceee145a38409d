/*
 * Tests glossary parsing and loading: key order and scalar texts, null and empty values, the exact
 * error messages with their positions, and how load_glossary treats missing, blank, broken and
 * non-UTF-8 files. error_of turns a parse into the text of its error.
 */
#include "vorb-render/glossary_file.h"

#include <gtest/gtest.h>

#include "vorb-base/error.h"
#include "vorb-render/test_support.h"

namespace vorb::render {
namespace {

using core::GlossaryEntry;
using testing::ScratchDir;
using testing::write_file;

std::string error_of(std::string_view text) {
  try {
    parse_glossary(text);
  } catch (const base::ChainedError& e) {
    return e.display();
  }
  // A parse that succeeds returns this marker, so a case expecting an error fails with readable
  // output.
  return "(no error)";
}

TEST(ParseGlossary, KeysInByteOrderAndScalarsAsWritten) {
  auto g = parse_glossary(
      "beta: {definition: b}\n"
      "Alpha: {definition: A, term: \"null\"}\n"
      "alpha:\n"
      "  term: 42\n"
      "  definition: |\n"
      "    line one\n"
      "    $x$\n"
      "  aliases: [NN, 3, true]\n");
  std::vector<std::string> keys;
  for (const auto& [k, v] : g) keys.push_back(k);
  // Keys sort bytewise, so uppercase "Alpha" comes before "alpha" and "beta".
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  // A quoted "null" is a string, so it is kept as the term rather than cleared.
  EXPECT_EQ(g.at("Alpha"), (GlossaryEntry{"null", "A", {}}));
  // The literal block keeps its final newline, and the alias scalars 3 and true stay as written.
  EXPECT_EQ(g.at("alpha"), (GlossaryEntry{"42", "line one\n$x$\n", {"NN", "3", "true"}}));
}

TEST(ParseGlossary, NullsEmptiesRepeatsAndAnchors) {
  // Each null spelling, including nothing after the colon, leaves term unset.
  for (const char* term : {"term: null", "term: ~", "term:", "term: NULL"}) {
    auto g = parse_glossary(std::string("k:\n  ") + term + "\n  definition: d\n");
    EXPECT_EQ(g.at("k").term, std::nullopt) << term;
  }
  // Nothing after definition gives an empty string; nothing after aliases gives an empty list.
  EXPECT_EQ(parse_glossary("k:\n  definition:\n  aliases:\n").at("k"), (GlossaryEntry{{}, "", {}}));
  EXPECT_EQ(parse_glossary("k: {definition: null}").at("k").definition, "null");
  // With a repeated top-level key, the later entry wins.
  EXPECT_EQ(parse_glossary("k: {definition: one}\nk: {definition: two}\n").at("k").definition,
            "two");
  // An alias resolves to the anchored mapping, so b gets a's definition.
  EXPECT_EQ(parse_glossary("a: &e {definition: shared}\nb: *e\n").at("b").definition, "shared");
  EXPECT_TRUE(parse_glossary("---\n").empty());  // an empty document is an empty mapping
}

TEST(ParseGlossary, ErrorTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing-field error points at the entry node: in "entropy:" that is column 9, just past the
  // colon.
  const Case cases[] = {
      {"entropy:\n", "entropy: missing field `definition` at line 1 column 9"},
      {"k:\n  term: T\n", "k: missing field `definition` at line 2 column 3"},
      {"k:\n  definition: d\n  see_also: x\n",
       "k: unknown field `see_also`, expected one of `term`, `definition`, `aliases` at line 3 "
       "column 3"},
      {"k:\n  definition: d\n  definition: e\n",
       "k: duplicate field `definition` at line 3 column 3"},
      {"null", "invalid type: unit value, expected a map at line 1 column 1"},
      {"- a\n", "invalid type: sequence, expected a map at line 1 column 1"},
      {"k: 42\n",
       "k: invalid type: integer `42`, expected struct GlossaryEntry at line 1 column 4"},
      {"k: [a]\n", "k: invalid type: sequence, expected struct GlossaryEntry at line 1 column 4"},
      {"k: {definition: [a]}\n",
       "k.definition: invalid type: sequence, expected a string at line 1 column 17"},
      {"k: {definition: d, aliases: null}\n",
       "k.aliases: invalid type: unit value, expected a sequence at line 1 column 29"},
      {"k: {definition: d, aliases: {a: b}}\n",
       "k.aliases: invalid type: map, expected a sequence at line 1 column 29"},
      {"k: {definition: d, aliases: [[x]]}\n",
       "k.aliases[0]: invalid type: sequence, expected a string at line 1 column 30"},
      {"k: {[x]: d}\n", "k: invalid type: sequence, expected field identifier at line 1 column 5"},
      {"# only a comment\n", "EOF while parsing a value at line 2 column 1"},
      {"a: {definition: x}\n---\nb: {definition: y}\n",
       "deserializing from YAML containing more than one document is not supported"},
      // The first document is read whole before the rest of the text is looked at.
      {"k: {definition: d, see_also: x}\n---\nb: {definition: y}\n",
       "k: unknown field `see_also`, expected one of `term`, `definition`, `aliases` at line 1 "
       "column 20"},
  };
  // Streaming the case text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // For an unclosed flow sequence only the position suffix is checked, not the rest of the
  // message.
  EXPECT_NE(error_of("a: [\n").find(" at line "), std::string::npos);
}

// Each step replaces the file: missing, a directory, blank, valid, broken, then invalid UTF-8.
TEST(LoadGlossary, MissingBlankBrokenAndUnreadable) {
  ScratchDir dir("glossary");
  std::vector<core::Diagnostic> diags;
  EXPECT_TRUE(load_glossary(dir.path(), diags).empty());
  // A directory at the glossary path is not a regular file, so it is ignored like a missing one.
  std::filesystem::create_directories(dir / "glossary.yml");
  EXPECT_TRUE(load_glossary(dir.path(), diags).empty());
  std::filesystem::remove(dir / "glossary.yml");
  write_file(dir / "glossary.yml", "  \n\n\t\xe2\x80\x83\n");  // U+2003 is White_Space too
  EXPECT_TRUE(load_glossary(dir.path(), diags).empty());
  // None of the missing, directory or blank cases adds a diagnostic.
  EXPECT_TRUE(diags.empty());

  write_file(dir / "glossary.yml", "entropy: {definition: H}\n");
  EXPECT_EQ(load_glossary(dir.path(), diags).size(), 1u);
  EXPECT_TRUE(diags.empty());

  write_file(dir / "glossary.yml", "entropy:\n");
  // A broken file gives an empty glossary and appends exactly one Error carrying the parser's
  // text.
  EXPECT_TRUE(load_glossary(dir.path(), diags).empty());
  EXPECT_EQ(diags, (std::vector<core::Diagnostic>{core::Diagnostic::error(
                       "entropy: missing field `definition` at line 1 column 9", "glossary.yml")}));

  // Byte 0xff never occurs in UTF-8, so the read fails before parsing and the error carries the
  // reading context.
  write_file(dir / "glossary.yml", "k: {definition: \xff}\n");
  try {
    load_glossary(dir.path(), diags);
    // Reached only if load_glossary did not throw.
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), "reading glossary.yml: stream did not contain valid UTF-8");
  }
}

}  // namespace
}  // namespace vorb::render
