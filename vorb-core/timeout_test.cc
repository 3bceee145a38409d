/*
 * Table-driven tests of parse_timeout's values and messages and of format_timeout's unit choice,
 * plus a check that each formatted value parses back to the same seconds.
 */
#include "vorb-core/timeout.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

// Flattens either result into one string, the message or the seconds, so each case fits in one
// table of pairs.
std::string read(std::string_view text) {
  auto result = parse_timeout(text);
  if (auto* message = std::get_if<std::string>(&result)) return *message;
  return std::to_string(std::get<Timeout>(result).seconds);
}

TEST(ParseTimeout, ValuesAndMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"30m", "1800"},
      {" 2h \t", "7200"},
      {"\u30002h\u2028", "7200"},
      {"007s", "7"},
      {"5400s", "5400"},
      {"18446744073709551615h", "18446744073709551615"},
      {"18446744073709551615s", "18446744073709551615"},
      {"90", "`90` has no unit (use s, m or h)"},
      {"", "`` has no unit (use s, m or h)"},
      {"  ", "`` has no unit (use s, m or h)"},
      {"h", "`h` does not start with a number"},
      {"+5m", "`+5m` does not start with a number"},
      {"-5m", "`-5m` does not start with a number"},
      {"\xd9\xa3m", "`\xd9\xa3m` does not start with a number"},  // Arabic-Indic three
      {"18446744073709551616s", "`18446744073709551616s` does not start with a number"},
      {"30M", "`M` is not a unit (use s, m or h)"},
      {"30 m", "` m` is not a unit (use s, m or h)"},
      {"30min", "`min` is not a unit (use s, m or h)"},
      {"1.5h", "`.5h` is not a unit (use s, m or h)"},
      {"2hs", "`hs` is not a unit (use s, m or h)"},
      {"0s", "timeout must be longer than zero"},
      {"0m", "timeout must be longer than zero"},
      {"0h", "timeout must be longer than zero"},
      {"000h", "timeout must be longer than zero"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

TEST(FormatTimeout, LargestUnitThatDivides) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {90, "90s"},    {60, "1m"},
      {3600, "1h"},   {5400, "90m"},
      {86400, "24h"}, {3601, "3601s"},
      {21600, "6h"},  {7200, "2h"},
      {0, "0h"},      {UINT64_MAX, "18446744073709551615s"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(format_timeout({seconds}), text);
    // Zero is skipped because parse_timeout refuses "0h".
    if (seconds > 0) {
      EXPECT_EQ(read(text), std::to_string(seconds));
    }
  }
}

}  // namespace
}  // namespace vorb::core
