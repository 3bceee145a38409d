/*
 * Reads a whole file into a string and rejects it unless it is valid UTF-8, turning each failure
 * into a thrown error carrying an errno code.
 */
#include "vorb-core/text_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"

namespace vorb::core {

std::string read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Checked first so a directory reports EISDIR; ec swallows a failure of the check itself.
  if (std::filesystem::is_directory(path, ec)) throw base::os_error(EISDIR);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  // errno was cleared above so a stale value is not reported; ENOENT stands in when the open set
  // none.
  if (!in) throw base::os_error(errno != 0 ? errno : ENOENT);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw base::os_error(errno != 0 ? errno : EIO);
  std::string text = std::move(buffer).str();
  if (!base::is_valid_utf8(text)) throw base::ChainedError("stream did not contain valid UTF-8");
  return text;
}

}  // namespace vorb::core
