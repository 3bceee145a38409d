/*
 * Finds every file a page pulls in through include shortcodes, following includes transitively.
 * collect_includes keeps a stack of files still to scan and a set of paths already found. Each
 * readable UTF-8 file is searched for "{{<" … ">}}" pairs. An include argument is unquoted,
 * resolved against the including file's directory or the project root, and normalised. A path is
 * pushed only the first time it is found, so cycles end. The source is scanned, but it appears in
 * the result only when some file includes it.
 */
#include "vorb-render/includes.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>

#include "vorb-base/unicode.h"

namespace vorb::render {
namespace {

// A file that is not regular, cannot be opened, fails to read or is not UTF-8 gives none, and the
// caller skips it.
std::optional<std::string> read_utf8(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Removes "." and empty segments and resolves "..": none when ".." climbs above the root.
std::optional<std::string> normalize(std::string_view target) {
  std::vector<std::string_view> kept;
  size_t start = 0;
  // Splits on "/": "a//./b/../c" becomes "a/c", and "../x" gives none. The <= bound processes the
  // segment after the last slash.
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view segment = target.substr(start, end - start);
    if (segment == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (auto segment : kept) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

std::vector<std::string> collect_includes(const std::filesystem::path& project_root,
                                          const std::string& source) {
  std::set<std::string> found;
  std::vector<std::string> pending{source};
  while (!pending.empty()) {
    std::string entry = std::move(pending.back());
    pending.pop_back();
    auto text = read_utf8(project_root / entry);
    if (!text) continue;
    size_t slash = entry.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : entry.substr(0, slash);

    size_t pos = 0;
    while (true) {
      size_t open = text->find("{{<", pos);
      if (open == std::string::npos) break;
      size_t close = text->find(">}}", open + 3);
      if (close == std::string::npos) break;
      // Text from "{{<" to the next ">}}" is one shortcode even if it holds another "{{<".
      pos = close;
      std::string_view code =
          base::trim_white_space(std::string_view(*text).substr(open + 3, close - open - 3));
      // A bare "include" yields an empty argument, which resolves to the including file's
      // directory itself.
      if (code.size() < 7 || code.substr(0, 7) != "include") continue;
      std::string_view arg = base::trim_white_space(code.substr(7));
      while (!arg.empty() && is_quote(arg.front())) arg.remove_prefix(1);
      while (!arg.empty() && is_quote(arg.back())) arg.remove_suffix(1);

      std::string target;
      // An include from a top-level file, or one starting with "/", resolves from the project
      // root, with its leading slashes removed.
      if (directory.empty() || (!arg.empty() && arg.front() == '/')) {
        while (!arg.empty() && arg.front() == '/') arg.remove_prefix(1);
        target = arg;
      } else {
        target = directory + "/" + std::string(arg);
      }
      auto normalized = normalize(target);
      if (!normalized) continue;
      // A path is recorded even if the file is missing; it is queued only when newly inserted.
      if (found.insert(*normalized).second) pending.push_back(*normalized);
    }
  }
  // The set yields the paths sorted bytewise.
  return {found.begin(), found.end()};
}

}  // namespace vorb::render
