#pragma once

// How inserted content and attribute values are written.

#include <string>
#include <string_view>

#include "html-rewriter/rewriter.h"

namespace vorb::html {

// Appends `content`, escaping "&", "<" and ">" when it is text.
void append_content(std::string& out, std::string_view content, ContentType type);

// Appends `value` for use between double quotes: "&", `"`, "<" and ">" are escaped, so no value
// can end the attribute or hold a tag for a parse that misjudges where it stands.
void append_attribute_value(std::string& out, std::string_view value);

}  // namespace vorb::html
