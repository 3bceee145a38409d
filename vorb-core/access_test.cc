/*
 * Pins the tier names and their order, and tests the GitHub login and team rules from both sides
 * with accepted and refused examples. It also checks that validate_grants reports users before
 * teams, with each entry quoted in its text.
 */
#include "vorb-core/access.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

TEST(Tier, NamesAndOrder) {
  // format_tier and parse_tier must round-trip every tier.
  for (Tier t : {Tier::Public, Tier::Internal, Tier::Private}) {
    EXPECT_EQ(parse_tier(format_tier(t)), t);
  }
  EXPECT_EQ(format_tier(Tier::Internal), "internal");
  EXPECT_FALSE(parse_tier("Public"));
  EXPECT_FALSE(parse_tier("PRIVATE"));
  // enum class values compare by declaration order, which is the narrowing order.
  EXPECT_LT(Tier::Public, Tier::Internal);
  EXPECT_LT(Tier::Internal, Tier::Private);
}

TEST(GithubNames, Logins) {
  // 39 bytes is the longest login accepted; the 40-byte one below fails.
  for (std::string login : {std::string("reader-1"), std::string("a"), std::string("a-b"),
                            std::string("A1"), std::string(39, 'x')}) {
    EXPECT_TRUE(is_github_login(login)) << login;
  }
  for (std::string login :
       {std::string(), std::string(40, 'x'), std::string("-a"), std::string("a-"),
        std::string("a--b"), std::string("a_b"), std::string("a.b"), std::string("a b"),
        std::string("a/b"), std::string("\xc3\xa9")}) {
    EXPECT_FALSE(is_github_login(login)) << login;
  }
}

TEST(GithubNames, Teams) {
  // The slug keeps none of the login's hyphen rules, so "-team-" and "a--b" pass; an underscore is
  // refused only in the organisation.
  for (const char* team : {"org/team", "org/team_name", "org/-team-", "org/a--b"}) {
    EXPECT_TRUE(is_github_team(team)) << team;
  }
  for (const char* team : {"org", "org/", "/team", "org/a/b", "my_org/team", "org/te am"}) {
    EXPECT_FALSE(is_github_team(team)) << team;
  }
}

TEST(ValidateGrants, UsersBeforeTeams) {
  EXPECT_EQ(validate_grants(Grants{{"reader-1", "hi there!"}, {"x"}}),
            (std::vector<std::string>{"`hi there!` is not a valid GitHub login",
                                      "`x` is not a GitHub team (expected `org/team`)"}));
  EXPECT_TRUE(validate_grants(Grants{}).empty());
  // Repeated entries pass, since grants are never de-duplicated.
  EXPECT_TRUE(validate_grants(Grants{{"a", "a"}, {}}).empty());
}

}  // namespace
}  // namespace vorb::core
