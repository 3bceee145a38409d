#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vorb::core {

// A build time limit in whole seconds. The text form ("90s", "30m", "2h") is not kept.
struct Timeout {
  static constexpr std::uint64_t kDefaultSeconds = 1800;
  // The settings check refuses anything longer; the limit itself passes.
  static constexpr std::uint64_t kLimitSeconds = 21600;

  std::uint64_t seconds = kDefaultSeconds;

  auto operator<=>(const Timeout&) const = default;
};

// Reads "<digits><unit>" with optional white space around it; unit "s", "m" or "h". A product that
// overflows saturates at 2^64 - 1 seconds. Returns the timeout, or the message text that refuses it
// (no prefix). Never returns a zero timeout.
std::variant<Timeout, std::string> parse_timeout(std::string_view text);

// The largest unit that divides the value: "2h", "90m", "3601s". Zero is written "0h".
std::string format_timeout(Timeout timeout);

}  // namespace vorb::core
