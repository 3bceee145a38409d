#pragma once

#include <optional>
#include <string_view>

namespace vorb::core {

// Why a project-relative path is refused.
enum class RelativePathError {
  Empty,
  Absolute,
  DotSegment,
  Backslash,
  ControlCharacter,
  EmptySegment,
};

// A relative path with "/" as its only separator: not empty, no leading "/" and no ":", no
// backslash, no control character, no "." or ".." segment, no empty segment (tested in that order).
std::optional<RelativePathError> check_relative_path(std::string_view path);

// "path is empty", "path is absolute", ...
std::string_view format_relative_path_error(RelativePathError error);

}  // namespace vorb::core
