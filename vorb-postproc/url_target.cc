/*
 * Classifies URL values found on a page and maps project paths to page files and asset stamps.
 * classify_url trims the value, then checks in turn for a fragment, a leading "//" or "/", and a
 * scheme. Otherwise it resolves the path against the page's directory, treating tabs, line breaks
 * and backslashes as a browser does. percent_decode feeds that resolution; percent_encode_path,
 * page_candidates and short_hash work on resolved paths and digests.
 */
#include "vorb-postproc/url_target.h"

#include <algorithm>
#include <array>

#include "vorb-postproc/text.h"

namespace vorb::postproc {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-digit, which makes percent_decode copy a malformed triple such as "%zz" as
// written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the text side is lower-cased, so `prefix` must be given in lower case.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// The lower-cased scheme of `v`, or empty when it has none. Tabs and line breaks are left out
// wherever they stand, as browsers drop them before parsing, so that they cannot hide a scheme.
std::string scheme_of(std::string_view v) {
  std::string head;
  for (char c : v) {
    // Scanning stops at the first "/", "?" or "#", so a colon after them, as in "a/b:c", does not
    // make a scheme.
    if (c == '/' || c == '?' || c == '#') break;
    if (c == '\t' || c == '\n' || c == '\r') continue;
    head += c;
  }
  const std::size_t colon = head.find(':');
  // A scheme must begin with an ASCII letter, so ":intro.html" and "1st:intro.html" have no scheme
  // and resolve as relative paths.
  if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(head[0])) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = head[i];
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return ascii_lower(head.substr(0, colon));
}

bool is_allowed_data_image(std::string_view v) {
  // These prefixes are matched against the whole value, not the tab-free head, so
  // "da\nta:image/png" is not accepted. image/svg+xml is not among them.
  static constexpr std::array<std::string_view, 4> kPrefixes = {
      "data:image/png", "data:image/gif", "data:image/jpeg", "data:image/webp"};
  for (std::string_view prefix : kPrefixes) {
    if (starts_with_ascii_ci(v, prefix)) return true;
  }
  return false;
}

// The first two characters of `v` that a browser's URL parser reads, with "\" read as "/" (as it
// is in http and https URLs, the page's own scheme), and tabs and line breaks left out.
std::string leading_characters(std::string_view v) {
  std::string head;
  // Stops after two kept characters, which is all classify_url compares.
  for (std::size_t i = 0; i < v.size() && head.size() < 2; ++i) {
    const char c = v[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    head += c == '\\' ? '/' : c;
  }
  return head;
}

}  // namespace

UrlTarget classify_url(std::string_view value, std::string_view page, UrlKind kind) {
  // The tests show U+3000, U+2028 and no-break spaces trimmed here as well as ASCII white space.
  const std::string_view v = trim_white_space(value);
  if (v.starts_with('#')) return {UrlTarget::Fragment{}};
  // "/\host" and "\\host" are read as "//host": another origin.
  const std::string head = leading_characters(v);
  // A head of "//" means another origin: "/\\host", "\\\\host" and "/\t/host" all give "//".
  if (head == "//") return {UrlTarget::External{}};
  if (head.starts_with('/')) return {UrlTarget::Absolute{}};

  const std::string scheme = scheme_of(v);
  if (!scheme.empty()) {
    if (scheme == "http" || scheme == "https") return {UrlTarget::External{}};
    // For File values only the four data:image prefixes pass; every other scheme, mailto and tel
    // included, is Unsafe.
    if (kind == UrlKind::File) {
      return is_allowed_data_image(v) ? UrlTarget{UrlTarget::External{}}
                                      : UrlTarget{UrlTarget::Unsafe{}};
    }
    if (scheme == "mailto" || scheme == "tel") return {UrlTarget::External{}};
    return {UrlTarget::Unsafe{}};
  }

  // The path ends at whichever of "?" and "#" comes first: in "x#a?b" the suffix is "#a?b".
  const std::size_t split = v.find_first_of("?#");
  // A browser reads a backslash in the path as "/" (an escaped one, "%5C", stays a character).
  std::string raw_path(v.substr(0, split));
  std::replace(raw_path.begin(), raw_path.end(), '\\', '/');
  std::string suffix(split == std::string_view::npos ? std::string_view{} : v.substr(split));
  // Decoding happens after the split and the backslash step. As a result "%2F" becomes a
  // separator, "%5C" stays a backslash, and "%2E%2E" acts as "..".
  const std::string path = percent_decode(raw_path);

  std::vector<std::string_view> stack;
  // The page's directory seeds the stack; a page with no "/", such as "a.html", starts it empty.
  const std::size_t page_dir_end = page.rfind('/');
  if (page_dir_end != std::string_view::npos) {
    std::string_view dir = page.substr(0, page_dir_end);
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = dir.find('/', start);
      stack.push_back(dir.substr(start, slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  std::string_view rest = path;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    // ".." past the root makes the value Outside: "../x" on "a.html" has nothing to pop.
    if (piece == "..") {
      if (stack.empty()) return {UrlTarget::Outside{}};
      stack.pop_back();
    } else if (!piece.empty() && piece != ".") {
      stack.push_back(piece);
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  std::string joined;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) joined += '/';
    joined.append(stack[i]);
  }
  // A trailing "/", or an empty path meaning the page's own directory, keeps a trailing "/" for
  // page_candidates. For example, "" on "notes/a.html" gives "notes/", while at the root the path
  // stays empty.
  if ((path.empty() || path.ends_with('/')) && !joined.empty()) joined += '/';
  return {UrlTarget::Relative{std::move(joined), std::move(suffix)}};
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound check makes sure both digits exist, so a trailing "%4" or a lone "%" is copied.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        changed = true;
        continue;
      }
    }
    out += text[i];
  }
  // One bad byte returns the whole input unchanged, not just its triple: "x%FFy%20" keeps its
  // "%20".
  if (changed && !is_valid_utf8(out)) return std::string(text);
  return out;
}

std::string percent_encode_path(std::string_view text) {
  static constexpr std::string_view kSafe = "-._~/!$&'()*+,;=:@";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_ascii_alpha(c) || is_ascii_digit(c) || kSafe.find(c) != std::string_view::npos) {
      out += c;
    } else {
      // The byte is taken as unsigned so that bytes above 0x7F index the table by their value; "é"
      // gives "%C3%A9".
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::vector<std::string> page_candidates(std::string_view path) {
  if (path.empty() || path.ends_with('/')) return {std::string(path) + "index.html"};
  if (path.ends_with(".html")) return {std::string(path)};
  // Extensions are compared case-sensitively, so "a.rmd" and "page.HTML" match nothing.
  for (std::string_view ext : {".qmd", ".md", ".ipynb", ".Rmd"}) {
    if (path.ends_with(ext)) {
      return {std::string(path.substr(0, path.size() - ext.size())) + ".html"};
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A last segment with no dot may be a page or a directory, tried in that order. A dot in an
  // earlier segment, as in "n.d/intro", does not count.
  if (last.find('.') == std::string_view::npos) {
    return {std::string(path) + ".html", std::string(path) + "/index.html"};
  }
  return {};
}

std::string_view short_hash(std::string_view digest) {
  if (digest.starts_with("blake3:")) digest.remove_prefix(7);
  std::size_t pos = 0;
  // Counts code points rather than bytes, so the cut never splits a character; a digest shorter
  // than 8 is returned whole.
  for (int i = 0; i < 8 && pos < digest.size(); ++i) next_code_point(digest, pos);
  return digest.substr(0, pos);
}

}  // namespace vorb::postproc
