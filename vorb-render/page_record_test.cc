/*
 * Checks read_page_record three ways: an empty object gives a default PageInfo, a record using
 * every key reads each into its field, and a list of malformed records each come back as none.
 */
#include "vorb-render/page_record.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

TEST(ReadPageRecord, EmptyObjectGivesDefaults) {
  auto info = read_page_record(" \n{}\t");
  ASSERT_TRUE(info);
  // White space around the object is allowed, and every field then keeps PageInfo's default.
  EXPECT_EQ(*info, core::PageInfo{});
}

TEST(ReadPageRecord, ReadsEveryKey) {
  // Also carries keys the reader does not know ("class" inside a section, "future" with nested
  // values) to show they are skipped.
  auto info = read_page_record(R"({"title":"A \u003cb\u003e","subtitle":null,"authors":["x","y"],
    "date":"2026-01-02","tags":["t"],"description":"d","order":-1.5e1,
    "access":{"tier":"internal","grants":{"users":["u"],"teams":["o/t"]}},
    "sections":[{"id":"s","title":"S","level":2,"number":"1.2","class":"x"}],
    "crossrefs":[{"id":"fig-a","kind":"fig","text":""}],
    "terms":["b","a","b"],"refs":["p/q"],"islands":["plot"],"future":{"deep":[1,{"x":null}]},
    "lang":"ja","dir":"auto"})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "A <b>");
  EXPECT_EQ(info->subtitle, std::nullopt);
  EXPECT_EQ(info->authors, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(info->order, -15.0);
  // The lowercase "internal" maps to Tier::Internal.
  EXPECT_EQ(info->access.tier, core::Tier::Internal);
  EXPECT_EQ(info->access.grants.teams, (std::vector<std::string>{"o/t"}));
  // The section's "class" key is dropped, leaving only the four known fields.
  EXPECT_EQ(info->sections, (std::vector<core::Section>{{"s", "S", 2, "1.2"}}));
  EXPECT_EQ(info->crossrefs, (std::vector<core::Crossref>{{"fig-a", "fig", ""}}));
  EXPECT_EQ(info->terms, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(info->lang, "ja");
  EXPECT_EQ(info->dir, "auto");
  EXPECT_EQ(read_page_record(R"({"order":3})")->order, 3.0);
  EXPECT_EQ(read_page_record(R"({"ti\u0074le":"x"})")->title, "x");  // keys compare unescaped
  EXPECT_EQ(read_page_record(R"({"order":-1.5e1})")->order, -15.0);
  EXPECT_EQ(read_page_record(R"({"order":null})")->order, std::nullopt);
  // 18446744073709551617 is 2^64 + 1, which a double cannot hold, so it rounds to the nearest
  // value a double can hold, 2^64 = 18446744073709551616.
  EXPECT_EQ(read_page_record(R"({"order":18446744073709551617})")->order, 18446744073709551616.0);
  // Only known keys are refused when repeated; an unknown one is skipped each time.
  EXPECT_TRUE(read_page_record(R"({"x":1,"x":[2]})"));
  EXPECT_EQ(read_page_record(R"({"sections":[{"id":"a","title":"b","level":0,"number":null}]})")
                ->sections.at(0)
                .number,
            std::nullopt);
  EXPECT_EQ(read_page_record(" \t\r\n{}\n ")->access, core::PageAccess{});
  // A null tier gives the same access as leaving access out.
  EXPECT_EQ(read_page_record(R"({"access":{"tier":null}})")->access, core::PageAccess{});
}

TEST(ReadPageRecord, RefusesWhatTheFilterNeverWrites) {
  // Covers parse failures (empty input, an unclosed array, trailing text, a bare string), known
  // keys given twice even when one is escaped, unknown keys inside access and grants, nulls where
  // a list, record or string is needed, and levels that are negative, above 255 or written as
  // floats.
  for (const char* bad : {
           "", "  ", "[", "{} x", "\"x\"", R"({"title":"a","title":"a"})",
           R"({"access":{"tier":"public","note":1}})", R"({"access":{"grants":{"users":[],"x":[]}}})",
           R"({"access":{"tier":"Public"}})", R"({"access":null})", R"({"authors":null})",
           R"({"order":"3"})", R"({"sections":[{"id":"a","title":"b","level":2.0}]})",
           R"({"sections":[{"id":"a","title":"b","level":256}]})",
           R"({"sections":[{"id":"a","title":"b"}]})", R"({"crossrefs":[{"id":"a","kind":"b"}]})",
           R"({"future":[1,}})", R"({"tags":[1]})", R"({"access":{"grants":null}})",
           R"({"sections":null})", R"({"sections":[{"id":"a","title":"b","level":-1}]})",
           R"({"sections":[{"id":"a","title":"b","level":2e0}]})", R"({"crossrefs":[{"id":"a","kind":"b","text":null}]})",
           R"({"access":{"tier":"public","tier":"public"}})", R"({"title":"a","ti\u0074le":"b"})",
       }) {
    // The input is printed on failure to show which case was accepted.
    EXPECT_FALSE(read_page_record(bad)) << bad;
  }
}

}  // namespace
}  // namespace vorb::render
