/*
 * Parses and names the three access tiers and checks grant entries against GitHub's naming rules.
 * The team check reuses the login check for its organisation part. validate_grants runs both
 * checks over a Grants record and gathers every refusal as text instead of stopping at the first.
 */
#include "vorb-core/access.h"

namespace vorb::core {
namespace {

// ASCII only, so bytes of multi-byte characters never pass.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Matching is exact and case-sensitive, so "Public" gives none.
std::optional<Tier> parse_tier(std::string_view text) {
  if (text == "public") return Tier::Public;
  if (text == "internal") return Tier::Internal;
  if (text == "private") return Tier::Private;
  return std::nullopt;
}

std::string_view format_tier(Tier tier) {
  switch (tier) {
    case Tier::Public:
      return "public";
    case Tier::Internal:
      return "internal";
    case Tier::Private:
      return "private";
  }
  // Reached only for a value outside the three enumerators, which then reads as the narrowest
  // tier.
  return "private";
}

bool is_github_login(std::string_view text) {
  // The size counts bytes, so 39 is a byte limit.
  if (text.empty() || text.size() > 39) return false;
  if (text.front() == '-' || text.back() == '-') return false;
  if (text.find("--") != std::string_view::npos) return false;
  for (char c : text)
    if (!is_ascii_alnum(c) && c != '-') return false;
  return true;
}

bool is_github_team(std::string_view text) {
  // Splits at the first slash, so "org/a/b" leaves "a/b" as the slug, which the slash in it then
  // refuses.
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  if (!is_github_login(text.substr(0, slash))) return false;
  std::string_view slug = text.substr(slash + 1);
  // Unlike the organisation, the slug may start or end with "-" or contain "--".
  if (slug.empty()) return false;
  for (char c : slug)
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  return true;
}

std::vector<std::string> validate_grants(const Grants& grants) {
  std::vector<std::string> problems;
  // Duplicates are each checked and reported once per occurrence.
  for (const std::string& user : grants.users) {
    if (!is_github_login(user)) problems.push_back("`" + user + "` is not a valid GitHub login");
  }
  for (const std::string& team : grants.teams) {
    if (!is_github_team(team)) {
      problems.push_back("`" + team + "` is not a GitHub team (expected `org/team`)");
    }
  }
  return problems;
}

}  // namespace vorb::core
