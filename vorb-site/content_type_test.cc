/*
 * A table test of guess_content_type that covers every listed extension, mixed letter case, and
 * paths that must fall back to the octet-stream type.
 */
#include "vorb-site/content_type.h"

#include <gtest/gtest.h>

#include <utility>

namespace vorb::site {
namespace {

TEST(GuessContentType, ByLastExtension) {
  // "a.b.Json" and "data.tar.gz" show that only the last extension counts, and "gz" is not listed.
  // "archive." has an empty extension, and "x.png/readme" has its last dot inside a directory
  // name. "jpe" and "jpeg2" show that only exact matches count.
  const std::pair<const char*, const char*> cases[] = {
      {"figures/Plot.PNG", "image/png"},
      {"notes.MD", "text/plain; charset=utf-8"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"a.jpg", "image/jpeg"},
      {"a.JPEG", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.svg", "image/svg+xml"},
      {"a.webp", "image/webp"},
      {"a.avif", "image/avif"},
      {"a.pdf", "application/pdf"},
      {"data.csv", "text/csv; charset=utf-8"},
      {"a.htm", "text/html; charset=utf-8"},
      {"a.html", "text/html; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.b.Json", "application/json"},
      {"a.mp4", "video/mp4"},
      {"a.webm", "video/webm"},
      {"a.woff2", "font/woff2"},
      {"t.arrow", "application/vnd.apache.arrow.file"},
      {"t.parquet", "application/vnd.apache.parquet"},
      {"README", "application/octet-stream"},
      {"archive.", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"table.tsv", "application/octet-stream"},
      {"image.jpe", "application/octet-stream"},
      {"image.tiff", "application/octet-stream"},
      {"a.jpeg2", "application/octet-stream"},
      {"data.tar.gz", "application/octet-stream"},
      {"data.old/readme", "application/octet-stream"},
      {"x.png/readme", "application/octet-stream"},
  };
  // The path is streamed into the failure message, so a failing case names itself.
  for (const auto& [path, type] : cases) EXPECT_EQ(guess_content_type(path), type) << path;
}

}  // namespace
}  // namespace vorb::site
