#pragma once

#include <string_view>

namespace vorb::core {

// `text` without the characters of the Unicode White_Space property at either end. Invalid UTF-8
// is never trimmed.
std::string_view trim_white_space(std::string_view text);

}  // namespace vorb::core
