/*
 * Tests the strict JSON reader by parsing texts and reading them into a two-field record,
 * comparing the full error text, position included, with what is expected. read_pair is the shared
 * path: parse_json, then read_record with a per-field callback, then a check for the one required
 * field. Other tests flip the shape's unknown-field and positional settings, feed malformed
 * documents, probe the nesting limit and read single values.
 */
#include "vorb-base/strict_json.h"

#include <gtest/gtest.h>

namespace vorb::base {
namespace {

// Unknown keys are skipped and the array form is accepted, the shape's defaults; tests copy this
// and change one setting.
constexpr RecordShape kPair{"Pair", {"name", "count"}, UnknownFields::Skip};

struct Pair {
  std::string name;
  std::uint32_t count = 0;
};

// Reads {"name": string (required), "count": u32 (default 0)}; the error text otherwise.
std::string read_pair(std::string_view text, const RecordShape& shape = kPair) {
  try {
    JsonValue value = parse_json(text);
    Pair pair;
    auto present = read_record(value, shape, [&](std::size_t field, const JsonValue& v) {
      if (field == 0) pair.name = read_json_string(v);
      if (field == 1) pair.count = read_json_u32(v);
    });
    // Only `name` is required, so a missing `count` keeps 0, as the "[\"a\"]" case giving "a/0"
    // shows.
    if (!present[0]) throw_missing_field(value, shape, 0);
    return pair.name + "/" + std::to_string(pair.count);
  } catch (const JsonError& e) {
    return e.display();
  }
}

// Positions are where the reader stopped: a missing field reports the record's end ("{\"count\":
// 2}" is 12 bytes, so column 12), and a duplicate or unknown field reports its key's end. A number
// ends one byte past its last digit: in {"name": 1} the 1 is byte 10 but the column is 11.
TEST(StrictJson, Records) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name": "a", "count": 2})", "a/2"},
      {R"({"count": 2, "x": {"y": [1, null]}, "name": "a"})", "a/2"},
      {" \t\r\n[\"a\"] \n", "a/0"},
      {R"({"count": 2})", "missing field `name` at line 1 column 12"},
      {"{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}", "duplicate field `name` at line 3 column 8"},
      {R"({"name": 1})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"name": "a", "count": -1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 26"},
      {R"({"name": "a", "count": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 34"},
      {R"({"name": "a", "count": 1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 27"},
      {R"({"name": "a", "count": "1"})",
       "invalid type: string \"1\", expected u32 at line 1 column 26"},
      {R"({"name": null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"name": true})", "invalid type: boolean `true`, expected a string at line 1 column 13"},
      {"[]", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
      {R"(["a", 1, 2])",
       "invalid length 3, expected struct Pair with 2 elements at line 1 column 11"},
      {"\"x\"", "invalid type: string \"x\", expected struct Pair at line 1 column 3"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_pair(text), expected) << text;
}

TEST(StrictJson, UnknownFieldsRefused) {
  RecordShape strict = kPair;
  // "other" ends at byte 21, so the refusal points at the key, not at its value.
  strict.unknown = UnknownFields::Refuse;
  EXPECT_EQ(read_pair(R"({"name": "a", "other": 1})", strict),
            "unknown field `other`, expected `name` or `count` at line 1 column 21");
}

TEST(StrictJson, PositionalFormRefused) {
  RecordShape objects_only = kPair;
  objects_only.positional = Positional::Refuse;
  // The array form is refused with the "sequence" description, while the object form still reads.
  EXPECT_EQ(read_pair(R"(["a", 1])", objects_only),
            "invalid type: sequence, expected struct Pair at line 1 column 8");
  EXPECT_EQ(read_pair(R"({"name": "a"})", objects_only), "a/0");
}

TEST(StrictJson, SyntaxErrorsCarryPosition) {
  const char* cases[] = {"",      "{",        "{\"a\": 1,}", "{} x",
                         "[1, 2", "\"\xff\"", "{\"a\" 1}",   "\xEF\xBB\xBF{}"};
  for (const char* text : cases) {
    try {
      parse_json(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const JsonError& e) {
      EXPECT_NE(e.display().find(" at line 1 column "), std::string::npos) << e.display();
      // Messages must not carry the text "json.exception".
      EXPECT_EQ(e.display().find("json.exception"), std::string::npos) << e.display();
    }
  }
  try {
    parse_json("{\n\n  \"a\": tru }");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.position().line, 3u);
  }
}

TEST(StrictJson, NestingIsBounded) {
  // 128 levels of nesting are allowed; the 129th '[' fails, hence column 129.
  EXPECT_NO_THROW(parse_json(std::string(128, '[') + std::string(128, ']')));
  try {
    parse_json(std::string(100000, '['));
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.display(), "recursion limit exceeded at line 1 column 129");
  }
}

TEST(StrictJson, Values) {
  // The repeated key "a" is kept as a second member, not merged.
  JsonValue v = parse_json(R"({"a": [1, -2, 1.5, true, null, "s"], "a": {}})");
  ASSERT_EQ(v.members.size(), 2u);
  const auto& a = v.members[0].value.elements;
  EXPECT_EQ(read_json_u64(a[0]), 1u);
  EXPECT_EQ(a[1].integer, -2);
  EXPECT_EQ(read_json_f64(a[2]), 1.5);
  EXPECT_TRUE(read_json_bool(a[3]));
  EXPECT_FALSE(read_json_optional_string(a[4]));
  EXPECT_EQ(read_json_optional_string(a[5]), "s");
  EXPECT_EQ(read_json_strings(parse_json(R"(["x", "y"])")), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace vorb::base
