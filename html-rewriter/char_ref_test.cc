/*
 * Checks decode_text against a table of raw inputs and the text expected for each TextContext; the
 * single parameterised test decodes each DecodeCase's raw text in its context and compares the
 * result. The cases cover named references with and without a semicolon, numeric references,
 * malformed references, newline and U+0000 handling, the attribute rule that leaves "&copy=" and
 * "&ampx" undecoded, and the contexts that decode no references.
 */
#include "html-rewriter/char_ref.h"

#include <gtest/gtest.h>

namespace vorb::html {
namespace {

using namespace std::literals;

struct DecodeCase {
  TextContext context;
  std::string_view raw;
  std::string_view decoded;
};

class DecodeText : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeText, Decodes) {
  // The raw input goes into the failure message so that a failing row of the table can be found.
  EXPECT_EQ(decode_text(GetParam().raw, GetParam().context), GetParam().decoded) << GetParam().raw;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeText,
    testing::Values(
        DecodeCase{TextContext::kData, "a &amp; b &lt;&gt;&quot;"sv, "a & b <>\""sv},
        DecodeCase{TextContext::kData, "&notit; &notin; &amp"sv, "\xC2\xACit; \xE2\x88\x89 &"sv},
        DecodeCase{TextContext::kData, "&#x41;&#65&#X263a;&#0;&#x110000;&#xD800;"sv,
                   "AA\xE2\x98\xBA\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        DecodeCase{TextContext::kData, "&#128;&#x9F;"sv, "\xE2\x82\xAC\xC5\xB8"sv},  // windows-1252
        DecodeCase{TextContext::kData, "&#; &#x; &unknown; & ;"sv, "&#; &#x; &unknown; & ;"sv},
        DecodeCase{TextContext::kData, "a\r\nb\rc\0"sv, "a\nb\nc\0"sv},
        DecodeCase{TextContext::kAttribute, "?a=1&copy=2&copy;&copy"sv,
                   "?a=1&copy=2\xC2\xA9\xC2\xA9"sv},
        DecodeCase{TextContext::kAttribute, "&ampx &amp;x"sv, "&ampx &x"sv},
        DecodeCase{TextContext::kRawText, "&amp;\0"sv, "&amp;\xEF\xBF\xBD"sv},
        DecodeCase{TextContext::kCData, "&amp;"sv, "&amp;"sv},
        DecodeCase{TextContext::kName, "DiV\0"sv, "div\xEF\xBF\xBD"sv}));

}  // namespace
}  // namespace vorb::html
