#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorb::core {

// `text` as a JSON string: quotes, the backslash and control characters escaped (short forms for
// \b \t \n \f \r, \u00xx for the rest); everything else, non-ASCII included, unchanged.
std::string json_quote(std::string_view text);

// The whole file as UTF-8 text. Throws ChainedError with the system's error text alone, or
// "stream did not contain valid UTF-8".
std::string read_utf8_file(const std::filesystem::path& path);

}  // namespace vorb::core
