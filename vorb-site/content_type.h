#pragma once

#include <string_view>

namespace vorb::site {

// The Content-Type of a served build file, chosen by the text after the last "." of `path`
// (ASCII letters compared in lower case); "application/octet-stream" for anything not listed.
std::string_view guess_content_type(std::string_view path);

}  // namespace vorb::site
