/*
 * Builds the package index texts that need no hub: the uv, pip and poetry set-up advice for a key,
 * normalised package names, the date part of a key's expiry, a new key's scope and name, and the
 * package table. Columns are padded by append_padded, which counts UTF-8 characters through
 * char_count, while the name column's width is the byte length of the escaped names. key_scope
 * passes a package through normalize_package_name, so a package scope carries the normalised name.
 */
#include "vorb-cli/hub/pypi.h"

#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// `text` followed by blanks up to `width` characters; never cut.
void append_padded(std::string& out, std::string_view text, size_t width) {
  out += text;
  // A text already `width` characters or longer gets no blanks and is not shortened, so a long
  // value pushes the later columns right.
  for (size_t n = char_count(text); n < width; ++n) out += ' ';
}

bool is_separator(char32_t c) { return c == '-' || c == '.' || c == '_'; }

}  // namespace

void print_pypi_setup(const base::Url& hub, std::string_view key, bool upload, std::ostream& out) {
  std::string host;
  if (hub.host() && !hub.host()->empty()) {
    host = *hub.host();
  } else {
    host = base::Url::parse(VORB_DEFAULT_HUB).host().value_or("");
  }
  std::string base = hub.origin();
  if (base == "null") base = hub.scheme().empty() ? host : std::string(hub.scheme()) + "://" + host;
  const std::string index = base + "/pypi/simple/";
  const std::string legacy = base + "/pypi/legacy/";
  const std::string k(key);
  // The pip line uses https and the bare host, without the hub's scheme or port, while the index
  // and upload lines use `base`.
  out << "uv: in pyproject.toml\n"
      << "    [[tool.uv.index]]\n"
      << "    name = \"vorb\"\n"
      << "    url = \"" << index << "\"\n"
      << "    explicit = true          # only for packages listed under [tool.uv.sources]\n"
      << "  and in the environment (or CI secrets):\n"
      << "    export UV_INDEX_VORB_USERNAME=__token__\n"
      << "    export UV_INDEX_VORB_PASSWORD=" << k << "\n"
      << "\n"
      << "pip:\n"
      << "    pip install --extra-index-url https://__token__:" << k << "@" << host
      << "/pypi/simple/ <package>\n"
      << "  or put `machine " << host << " login __token__ password " << k << "` in ~/.netrc\n"
      << "\n"
      << "poetry:\n"
      << "    poetry source add --priority=explicit vorb " << index << "\n"
      << "    poetry config http-basic.vorb __token__ " << k << "\n";
  if (upload) {
    out << "\n"
        << "upload:\n"
        << "    uv publish --publish-url " << legacy << " --token " << k << "\n"
        << "    twine upload --repository-url " << legacy << " -u __token__ -p " << k << " dist/*\n"
        << "    poetry config repositories.vorb " << legacy
        << " && poetry publish -r vorb -u __token__ -p " << k << "\n";
  }
}

std::string normalize_package_name(std::string_view name) {
  std::string out;
  bool pending_separator = false;
  for (size_t i = 0; i < name.size();) {
    auto decoded = base::decode_utf8(name, i);
    size_t length = decoded ? decoded->length : 1;
    if (decoded && is_separator(decoded->code_point)) {
      // A separator only marks that a "-" is due, and only once something has been written:
      // leading runs vanish and a run at the end is never flushed, so "-_pkg_-" gives "pkg" and
      // "foo..bar" gives "foo-bar".
      pending_separator = !out.empty();
    } else {
      if (pending_separator) out += '-';
      pending_separator = false;
      out += base::to_lower(name.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string key_expiry_date(std::string_view timestamp) {
  if (timestamp.size() < 10) return std::string(timestamp);
  // A byte of the form 10xxxxxx at index 10 continues a character that began before it, so cutting
  // there would split it: in "2026-06-0é" the "é" spans bytes 9 and 10, and the whole text is
  // returned.
  if (timestamp.size() > 10 && (static_cast<unsigned char>(timestamp[10]) & 0xC0) == 0x80) {
    return std::string(timestamp);
  }
  return std::string(timestamp.substr(0, 10));
}

KeyScope key_scope(const KeyArgs& args) {
  KeyScope key;
  if (args.package) {
    std::string package = normalize_package_name(*args.package);
    key = {"pypi:upload:" + package, "PyPI upload: " + package};
  } else if (args.upload) {
    key = {"pypi:upload", "PyPI upload"};
  } else {
    key = {"pypi:read", "PyPI install"};
  }
  if (args.name) key.name = *args.name;
  return key;
}

std::string format_package_table(const std::vector<PackageRow>& rows) {
  // The hub's texts as they are shown, each on its line: the widths are those of what is shown.
  std::vector<PackageRow> shown;
  size_t width = 0;
  bool any_name = false;
  for (const auto& row : rows) {
    PackageRow& escaped = shown.emplace_back(PackageRow{
        std::nullopt, one_line(row.latest_version), one_line(row.read_tier), one_line(row.owners)});
    if (row.name) {
      escaped.name = one_line(*row.name);
      // The width is the byte length of the escaped name, but padding counts characters, so "é"
      // sets width 2 and, like "b", gets one blank.
      width = std::max(width, escaped.name->size());
      any_name = true;
    }
  }
  // With no named row the "?" column is 4 wide; otherwise an unnamed row pads "?" to the longest
  // name.
  if (!any_name) width = 4;
  std::string out;
  for (const auto& row : shown) {
    out += "  ";
    append_padded(out, row.name ? std::string_view(*row.name) : "?", width);
    out += "  ";
    append_padded(out, row.latest_version, 10);
    out += "  ";
    append_padded(out, row.read_tier, 8);
    out += "  owners: ";
    out += row.owners;
    out += '\n';
  }
  return out;
}

}  // namespace vorb::cli
