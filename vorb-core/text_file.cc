#include "vorb-core/text_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"

namespace vorb::core {

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + '"';
}

std::string read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw base::os_error(EISDIR);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw base::os_error(errno != 0 ? errno : ENOENT);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw base::os_error(errno != 0 ? errno : EIO);
  std::string text = std::move(buffer).str();
  if (!base::is_valid_utf8(text)) throw base::ChainedError("stream did not contain valid UTF-8");
  return text;
}

}  // namespace vorb::core
