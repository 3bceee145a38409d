#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorb::postproc {

// The declarations of a style value that may stay, in order: each ";"-separated piece trimmed of
// white space, without empty pieces, without the properties position, z-index and inset, and
// without the theme's custom properties (any name starting "--vorb-", in any case).
std::vector<std::string> filter_style_declarations(std::string_view value);

// The new value of a `style` attribute (its character references already decoded), or none when
// the attribute goes. A value that can load anything or run script ("url(", "image-set(",
// "expression(", "javascript:", "-moz-binding", "behavior:", in any case) goes whole, and so does
// one holding a CSS escape, a comment or an "&", since those could hide such a token or a dropped
// property from the checks. Otherwise the kept declarations are joined with "; ".
std::optional<std::string> sanitize_style(std::string_view value);

}  // namespace vorb::postproc
