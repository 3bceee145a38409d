#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorb::base {

// A Semantic Versioning 2.0.0 version.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers; empty for a release
  std::vector<std::string> build;  // build metadata identifiers; ignored by precedence

  // The text form, "1.2.3-rc.1+build.5".
  std::string to_string() const;
};

// Exactly MAJOR.MINOR.PATCH[-PRE][+BUILD] with no leading zeros in numbers and numeric identifiers,
// numbers within 64 bits, identifiers non-empty ASCII alphanumerics and "-". None otherwise (no
// "v", no white space).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers, then a pre-release before its release, then identifiers in turn (numeric
// ones numerically and before alphanumeric ones, which compare in ASCII order; a shorter list
// first). Build metadata does not take part.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

inline std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  return compare_precedence(a, b);
}
// Equal precedence (build metadata ignored).
inline bool operator==(const SemVer& a, const SemVer& b) { return compare_precedence(a, b) == 0; }

}  // namespace vorb::base
