/*
 * Checks a project-relative path that uses "/" as its only separator and reports the first rule it
 * breaks as a RelativePathError; a second function maps each error to a short message.
 */
#include "vorb-core/relative_path.h"

namespace vorb::core {
namespace {

// C0 controls, DEL and the C1 controls U+0080..U+009F (two bytes in UTF-8: C2 80..C2 9F).
bool has_control_character(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // A C1 control is the byte C2 followed by 80..9F; a lone C2 at the end is not counted, and
    // other bytes of 0x80 and above pass here.
    if (c == 0xc2 && i + 1 < path.size()) {
      auto d = static_cast<unsigned char>(path[i + 1]);
      if (d >= 0x80 && d <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<RelativePathError> check_relative_path(std::string_view path) {
  if (path.empty()) return RelativePathError::Empty;
  // Any ":" counts as absolute, wherever it appears, so "C:/m.tex" and "a/b:c" are both refused.
  if (path.front() == '/' || path.find(':') != std::string_view::npos) {
    return RelativePathError::Absolute;
  }
  if (path.find('\\') != std::string_view::npos) return RelativePathError::Backslash;
  if (has_control_character(path)) return RelativePathError::ControlCharacter;
  std::size_t start = 0;
  while (true) {
    // Once no "/" remains, slash is npos and substr takes the rest of the string as the last
    // segment.
    std::size_t slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash - start);
    // Dot segments are tested before empty ones within each segment, so whichever comes first
    // decides: "a/../b//c" gives DotSegment and "a//../b" gives EmptySegment.
    if (segment == "." || segment == "..") return RelativePathError::DotSegment;
    // A trailing "/" leaves an empty last segment, so "tex/" is refused here.
    if (segment.empty()) return RelativePathError::EmptySegment;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::nullopt;
}

std::string_view format_relative_path_error(RelativePathError error) {
  switch (error) {
    case RelativePathError::Empty:
      return "path is empty";
    case RelativePathError::Absolute:
      return "path is absolute";
    case RelativePathError::DotSegment:
      return "path contains `..` or `.`";
    case RelativePathError::Backslash:
      return "path contains a backslash";
    case RelativePathError::ControlCharacter:
      return "path contains a control character";
    case RelativePathError::EmptySegment:
      return "path contains an empty segment";
  }
  // Reached only for a value that matches none of the enumerators.
  return "path is empty";
}

}  // namespace vorb::core
