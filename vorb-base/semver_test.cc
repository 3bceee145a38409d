/*
 * Checks that valid texts parse and print back unchanged, that malformed ones give none, and that
 * precedence orders a list of versions and ignores build metadata.
 */
#include "vorb-base/semver.h"

#include <gtest/gtest.h>

namespace vorb::base {
namespace {

TEST(SemVer, Parsing) {
  // "18446744073709551615" is the largest 64-bit unsigned value and parses; one more is refused in
  // the list below.
  for (const char* text : {"0.2.0", "1.0.0-rc.1", "1.0.0-alpha-1.0a", "18446744073709551615.0.0",
                           "1.0.0+build.5", "1.0.0-x.7+001"}) {
    auto v = parse_semver(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->to_string(), text);
  }
  for (const char* text : {"0.2", "01.2.3", "1.02.3", " 0.2.0", "0.2.0 ", "v0.2.0", "1.2.3.4",
                           "1.0.0-", "1.0.0-a..b", "1.0.0-01", "1.0.0+", "1.0.0-a_b",
                           "18446744073709551616.0.0", "", "1..0", "a.b.c"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

TEST(SemVer, Precedence) {
  // Ascending, the order the standard gives as its example, plus number and build cases.
  const char* ascending[] = {"0.9.9",       "1.0.0-alpha",      "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta",   "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1",     "1.0.0",
                             "1.0.1",       "1.2.0",            "1.10.0",
                             "2.0.0"};
  // Each neighbouring pair is checked both ways, so the whole list is ascending.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = *parse_semver(ascending[i]);
    auto b = *parse_semver(ascending[i + 1]);
    EXPECT_LT(a, b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(b, a);
  }
  EXPECT_EQ(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b"));
  // Numeric identifiers compare by value, not text: 9 comes before 10.
  EXPECT_LT(*parse_semver("1.0.0-9"), *parse_semver("1.0.0-10"));
  EXPECT_LT(*parse_semver("1.0.0-99"), *parse_semver("1.0.0-a"));
}

}  // namespace
}  // namespace vorb::base
