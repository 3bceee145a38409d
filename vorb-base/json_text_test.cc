#include "vorb-base/json_text.h"

#include <gtest/gtest.h>

namespace vorb::base {
namespace {

TEST(JsonText, QuotesWithShortAndLowerCaseEscapes) {
  EXPECT_EQ(json_quote("a\"b\\c\t/é\b\f\n\r\x01\x1f"),
            "\"a\\\"b\\\\c\\t/é\\b\\f\\n\\r\\u0001\\u001f\"");
  EXPECT_EQ(json_quote(""), "\"\"");
  std::string out = "x";
  append_json_string(out, "<&>");
  EXPECT_EQ(out, "x\"<&>\"");
}

TEST(JsonText, ScriptEscapingKeepsTheJsonReadable) {
  EXPECT_EQ(escape_json_for_script(R"({"a":"</script><b>&amp;"})"),
            R"({"a":"\u003c/script\u003e\u003cb\u003e\u0026amp;"})");
}

}  // namespace
}  // namespace vorb::base
