#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorb::core {

// The base audience of a project or a page. The order is part of the type: a later tier admits
// fewer readers ("narrower").
enum class Tier { Public, Internal, Private };

// Additive read access on top of the tier. Entries are kept exactly as written (no folding, no
// de-duplication).
struct Grants {
  std::vector<std::string> users;  // GitHub logins
  std::vector<std::string> teams;  // "org/team-slug"

  bool empty() const { return users.empty() && teams.empty(); }
  bool operator==(const Grants&) const = default;
};

// A page's overrides of its project's access: `tier` replaces the project's tier when set, `grants`
// are added to the project's grants.
struct PageAccess {
  std::optional<Tier> tier;
  Grants grants;

  bool empty() const { return !tier && grants.empty(); }
  bool operator==(const PageAccess&) const = default;
};

// The tier whose name equals `text` exactly ("public", "internal", "private"), or none.
std::optional<Tier> parse_tier(std::string_view text);

// Exactly the tier's lower-case name.
std::string_view format_tier(Tier tier);

// GitHub's login rule: 1 to 39 bytes of ASCII letters, digits and "-", no leading, trailing or
// doubled "-".
bool is_github_login(std::string_view text);

// "org/team-slug": an organisation under the login rule, "/", and a non-empty slug of ASCII
// letters, digits, "-" and "_".
bool is_github_team(std::string_view text);

// The problem texts of `grants`: every refused user in list order, then every refused team. Empty
// when all entries pass.
std::vector<std::string> validate_grants(const Grants& grants);

}  // namespace vorb::core
