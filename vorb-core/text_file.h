#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorb::core {

// The whole file as UTF-8 text. Throws ChainedError with the system's error text alone, or
// "stream did not contain valid UTF-8".
std::string read_utf8_file(const std::filesystem::path& path);

}  // namespace vorb::core
