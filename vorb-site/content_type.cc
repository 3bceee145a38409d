/*
 * Maps a file path to a Content-Type by the extension after its last dot, looked up
 * case-insensitively in a fixed table of twenty entries, with the octet-stream type for everything
 * else.
 */
#include "vorb-site/content_type.h"

#include <array>
#include <string>
#include <utility>

namespace vorb::site {

std::string_view guess_content_type(std::string_view path) {
  static constexpr std::string_view kDefault = "application/octet-stream";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {"md", "text/plain; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"pdf", "application/pdf"},
      {"csv", "text/csv; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"woff2", "font/woff2"},
      {"arrow", "application/vnd.apache.arrow.file"},
      {"parquet", "application/vnd.apache.parquet"},
  }};
  // The last dot is searched in the whole path, so in "x.png/readme" the extension is
  // "png/readme", which matches nothing. A path with no dot, or one ending in a dot, gets the
  // default.
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == path.size()) return kDefault;
  std::string ext(path.substr(dot + 1));
  // Only ASCII letters are lowered, so "PNG" becomes "png". The table is then searched in order.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [name, type] : kTypes) {
    if (name == ext) return type;
  }
  return kDefault;
}

}  // namespace vorb::site
