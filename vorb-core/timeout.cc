/*
 * Converts between the text form of a build timeout and whole seconds.
 */
#include "vorb-core/timeout.h"

#include <charconv>
#include <limits>

#include "vorb-base/unicode.h"

namespace vorb::core {

std::variant<Timeout, std::string> parse_timeout(std::string_view text) {
  std::string_view t = base::trim_white_space(text);
  std::size_t unit_at = 0;
  while (unit_at < t.size() && t[unit_at] >= '0' && t[unit_at] <= '9') ++unit_at;
  // Reached when the text is all digits or empty, e.g. "90" or "".
  if (unit_at == t.size()) return "`" + std::string(t) + "` has no unit (use s, m or h)";
  std::string_view digits = t.substr(0, unit_at);
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Empty digits catches "h"; from_chars fails for a value past 2^64 - 1, e.g.
  // "18446744073709551616s".
  if (digits.empty() || ec != std::errc()) {
    return "`" + std::string(t) + "` does not start with a number";
  }
  std::string_view unit = t.substr(unit_at);
  std::uint64_t factor = 0;
  if (unit == "s") {
    factor = 1;
  } else if (unit == "m") {
    factor = 60;
  } else if (unit == "h") {
    factor = 3600;
  } else {
    return "`" + std::string(unit) + "` is not a unit (use s, m or h)";
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of wrapping: any number above kMax / 3600 with "h" gives kMax.
  std::uint64_t seconds = number > kMax / factor ? kMax : number * factor;
  if (seconds == 0) return std::string("timeout must be longer than zero");
  return Timeout{seconds};
}

std::string format_timeout(Timeout timeout) {
  std::uint64_t s = timeout.seconds;
  // Tries the largest unit first: 7200 gives "2h"; 5400 fails the hour test and gives "90m"; 0
  // divides by 3600 and gives "0h".
  if (s % 3600 == 0) return std::to_string(s / 3600) + "h";
  if (s % 60 != 0) return std::to_string(s) + "s";
  return std::to_string(s / 60) + "m";
}

}  // namespace vorb::core
