#pragma once

#include <string>
#include <string_view>

namespace vorb::postproc {

// "&", "<" and ">" replaced by "&amp;", "&lt;" and "&gt;"; quotation marks and apostrophes pass
// unchanged. Safe for element content.
std::string escape_html(std::string_view text);

// escape_html with every quotation mark then written "&quot;": safe inside a double-quoted
// attribute value.
std::string escape_attribute(std::string_view text);

}  // namespace vorb::postproc
