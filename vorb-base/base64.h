#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorb::base {

enum class Base64Padding { kOmit, kInclude };

// Encodes `data` in the URL and file name safe alphabet ("-" and "_" for "+" and "/"), with or
// without "=" padding.
std::string base64url_encode(std::string_view data, Base64Padding padding = Base64Padding::kOmit);

// Decodes base64url text with or without padding. None on any character outside the alphabet,
// on padding that is misplaced or of the wrong length, on an impossible length (one character
// past a group) and on non-zero bits left over in the last character.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace vorb::base
