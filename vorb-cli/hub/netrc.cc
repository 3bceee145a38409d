#include "vorb-cli/hub/netrc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/unicode.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

// The lines of `text` without their endings ("\n", or "\r\n").
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// True when `value` can stand as one word of a netrc line.
bool netrc_word(std::string_view value) {
  if (value.empty()) return false;
  for (size_t i = 0; i < value.size();) {
    auto decoded = base::decode_utf8(value, i);
    if (!decoded) return false;
    char32_t c = decoded->code_point;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || base::is_white_space(c)) return false;
    i += decoded->length;
  }
  return true;
}

}  // namespace

fs::path netrc_path(const core::EnvLookup& env) {
  if (auto netrc = env("NETRC"); netrc && !netrc->empty()) return fs::path(*netrc);
  if (auto home = env("HOME")) return fs::path(*home) / ".netrc";
  throw base::ChainedError("HOME isn't set");
}

NetrcText read_netrc(const core::EnvLookup& env) {
  NetrcText netrc{netrc_path(env), ""};
  std::error_code ec;
  if (!fs::exists(netrc.path, ec) && !ec) return netrc;
  base::with_context("reading " + netrc.path.string(),
                     [&] { netrc.text = base::read_utf8_file(netrc.path); });
  return netrc;
}

void write_netrc(const fs::path& path, std::string_view text) {
  const fs::path dir = path.parent_path();
  if (dir.empty()) throw base::ChainedError("the netrc path has no directory");
  base::with_context("creating " + dir.string(), [&] { base::make_directories(dir); });
  base::with_context("writing " + path.string(),
                     [&] { base::write_file_atomic(path, text, 0600); });
}

namespace {

// Calls `visit` with each line of `text` (without its ending) and whether it belongs to an entry
// of `host`: from a "machine {host}" line up to the next "machine", "default" or "macdef" line.
template <typename Visit>
void for_each_line(std::string_view text, std::string_view host, Visit&& visit) {
  bool in_entry = false;
  for (std::string_view line : split_lines(text)) {
    auto words = base::split_white_space(line, 2);
    if (!words.empty() && words[0] == "machine") {
      in_entry = words.size() > 1 && words[1] == host;
    } else if (!words.empty() && (words[0] == "default" || words[0] == "macdef")) {
      in_entry = false;
    }
    visit(line, in_entry);
  }
}

}  // namespace

NetrcRemoval netrc_remove_machine(std::string_view text, std::string_view host) {
  NetrcRemoval result;
  for_each_line(text, host, [&](std::string_view line, bool in_entry) {
    result.found = result.found || in_entry;
    if (!in_entry) {
      result.text += line;
      result.text += '\n';
    }
  });
  return result;
}

bool netrc_entry_is_ours(std::string_view text, std::string_view host, std::string_view login) {
  int entries = 0;
  bool ours = true;
  for_each_line(text, host, [&](std::string_view line, bool in_entry) {
    if (!in_entry) return;
    auto words = base::split_white_space(line);
    if (!words.empty() && words[0] == "machine") {
      ++entries;
      ours = ours && words.size() == 6 && words[2] == "login" && words[3] == login &&
             words[4] == "password";
    } else if (!words.empty() && !words[0].starts_with('#')) {
      ours = false;  // more of the entry than the one line written for it
    }
  });
  return entries == 1 && ours;
}

std::string netrc_with_machine(std::string_view text, std::string_view host, std::string_view login,
                               std::string_view key) {
  std::string kept = netrc_remove_machine(text, host).text;
  std::string entry = "machine " + std::string(host) + " login " + std::string(login) +
                      " password " + std::string(key) + "\n";
  size_t at = 0;
  for (std::string_view line : split_lines(kept)) {
    auto words = base::split_white_space(line, 1);
    if (!words.empty() && words[0] == "default") return kept.insert(at, entry);
    at += line.size() + 1;
  }
  return kept + entry;
}

void check_netrc_word(std::string_view what, std::string_view value) {
  if (!netrc_word(value)) {
    throw base::ChainedError("the MLflow " + std::string(what) +
                             " is empty or holds white space or a control character, which a "
                             "netrc entry can't hold");
  }
}

fs::path netrc_upsert(std::string_view host, std::string_view login, std::string_view key,
                      const core::EnvLookup& env) {
  check_netrc_word("host", host);
  check_netrc_word("login", login);
  check_netrc_word("key", key);
  NetrcText netrc = read_netrc(env);
  write_netrc(netrc.path, netrc_with_machine(netrc.text, host, login, key));
  return netrc.path;
}

}  // namespace vorb::cli
