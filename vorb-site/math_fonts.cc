/*
 * Reads the maths font files from a stylesheet's @font-face rules and decides which of them the
 * formulas of a page need. `read_math_font_files` cuts out each rule block and uses `declaration`
 * and `quoted` to get the family, address and unicode-range; `unicode_ranges` and `hex` parse that
 * range list. `math_fonts_drawn` scans each `math` element in turn. Text runs are decoded and
 * their code points tested against the base family's ranges through `holds`. Start tags are tested
 * against the radical classes of `kRadicalFaces` through `root_of_class`. All scanning is plain
 * text search, not a CSS or HTML parser.
 */
#include "vorb-site/math_fonts.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "html-rewriter/char_ref.h"
#include "vorb-base/unicode.h"

namespace vorb::site {
namespace {

constexpr std::string_view kMathFamily = "STIX Two Math";

// The theme's radical faces and the classes of the roots its rules draw from them.
constexpr std::pair<std::string_view, std::string_view> kRadicalFaces[] = {
    {"STIX Two Math Root", "mathml-short-root"},
    {"STIX Two Math Line Root", "mathml-line-root"},
};

// The value of the declaration `name:` in the rule body `block`, up to its ";" (or the end).
std::optional<std::string_view> declaration(std::string_view block, std::string_view name) {
  // Every occurrence of `name` is tried. One counts only after a boundary (block start, ";", "{"
  // or white space) and when followed by optional spaces and a ":", so a longer name that merely
  // ends in `name` is skipped.
  for (size_t at = block.find(name); at != std::string_view::npos; at = block.find(name, at + 1)) {
    const bool starts = at == 0 || block[at - 1] == ';' || block[at - 1] == '{' ||
                        base::is_white_space(static_cast<unsigned char>(block[at - 1]));
    size_t colon = at + name.size();
    while (colon < block.size() && block[colon] == ' ') ++colon;
    if (!starts || colon >= block.size() || block[colon] != ':') continue;
    // The value is untrimmed and runs to the next ";" or to the block's end.
    const size_t end = std::min(block.find(';', colon), block.size());
    return block.substr(colon + 1, end - colon - 1);
  }
  return std::nullopt;
}

// The text between the first pair of double quotes of `value`, or none.
std::optional<std::string_view> quoted(std::string_view value) {
  const size_t open = value.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = value.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return value.substr(open + 1, close - open - 1);
}

// Parses base 16 and requires the whole string to be used. An empty string, a stray character such
// as "?", or a value too large for `unsigned` gives none.
std::optional<char32_t> hex(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return static_cast<char32_t>(value);
}

// "U+0020-007E, U+00A0, ..." as inclusive ranges; pieces that are not of that form are left out.
std::vector<std::pair<char32_t, char32_t>> unicode_ranges(std::string_view value) {
  std::vector<std::pair<char32_t, char32_t>> ranges;
  while (!value.empty()) {
    // The last piece ends at the end of `value`. Taking the minimum keeps `remove_prefix` in range
    // when no comma is left.
    const size_t comma = std::min(value.find(','), value.size());
    std::string_view piece = value.substr(0, comma);
    value.remove_prefix(std::min(comma + 1, value.size()));
    while (!piece.empty() && base::is_white_space(static_cast<unsigned char>(piece.front()))) {
      piece.remove_prefix(1);
    }
    while (!piece.empty() && base::is_white_space(static_cast<unsigned char>(piece.back()))) {
      piece.remove_suffix(1);
    }
    // Only the "U+"/"u+" form is read; any other piece is skipped.
    if (!piece.starts_with("U+") && !piece.starts_with("u+")) continue;
    piece.remove_prefix(2);
    const size_t dash = piece.find('-');
    const std::optional<char32_t> first = hex(piece.substr(0, dash));
    // A single code point becomes a one-character range. A reversed range such as "U+7E-20" is
    // dropped.
    const std::optional<char32_t> last =
        dash == std::string_view::npos ? first : hex(piece.substr(dash + 1));
    if (first && last && *first <= *last) ranges.emplace_back(*first, *last);
  }
  return ranges;
}

bool holds(const MathFontFile& file, char32_t c) {
  // A file without a unicode-range covers every character.
  if (file.ranges.empty()) return true;
  return std::any_of(file.ranges.begin(), file.ranges.end(),
                     [c](const auto& range) { return range.first <= c && c <= range.second; });
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Whether the start tag `tag` is that of a root (msqrt, mroot) with the class `cls`.
bool root_of_class(std::string_view tag, std::string_view cls) {
  if (!tag.starts_with("<msqrt") && !tag.starts_with("<mroot")) return false;
  for (size_t at = tag.find(cls); at != std::string_view::npos; at = tag.find(cls, at + 1)) {
    const size_t end = at + cls.size();
    // A match must not be part of a longer class name, so "mathml-short-rooted" does not match
    // "mathml-short-root". A space or quote on either side is accepted.
    if (!name_char(tag[at - 1]) && (end == tag.size() || !name_char(tag[end]))) return true;
  }
  return false;
}

// Where the next `math` start tag at or after `from` begins, or npos.
size_t next_math(std::string_view html, size_t from) {
  for (size_t at = html.find("<math", from); at != std::string_view::npos;
       at = html.find("<math", at + 1)) {
    // 5 is the length of "<math". The next character must end the tag name, which rejects
    // "<mathx". A "<math" at the very end of `html` is not counted.
    const size_t after = at + 5;
    if (after < html.size() && (html[after] == '>' || html[after] == '/' ||
                                base::is_white_space(static_cast<unsigned char>(html[after])))) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<MathFontFile> read_math_font_files(std::string_view css) {
  std::vector<MathFontFile> files;
  for (size_t at = css.find("@font-face"); at != std::string_view::npos;
       at = css.find("@font-face", at + 1)) {
    // A rule without "{" ends the scan, because no later block can open.
    const size_t open = css.find('{', at);
    if (open == std::string_view::npos) break;
    // A block with no "}" runs to the end of `css`.
    const size_t close = std::min(css.find('}', open), css.size());
    const std::string_view block = css.substr(open + 1, close - open - 1);
    const std::optional<std::string_view> family_value = declaration(block, "font-family");
    // Only a quoted family is recognised.
    const std::optional<std::string_view> family =
        family_value ? quoted(*family_value) : std::nullopt;
    // This is a prefix test, so the radical faces "STIX Two Math Root" and "STIX Two Math Line
    // Root" are read as well.
    if (!family || !family->starts_with(kMathFamily)) continue;
    const std::optional<std::string_view> src = declaration(block, "src");
    const size_t url = src ? src->find("url(") : std::string_view::npos;
    if (url == std::string_view::npos) continue;
    // The address is the first quoted text after "url(", so an unquoted `url(...)` is skipped like
    // a `local(...)` source.
    const std::optional<std::string_view> address = quoted(src->substr(url));
    if (!address) continue;
    const std::optional<std::string_view> range = declaration(block, "unicode-range");
    files.push_back({std::string(*family), std::string(*address),
                     range ? unicode_ranges(*range) : decltype(MathFontFile::ranges){}});
  }
  return files;
}

std::string_view radical_class(std::string_view family) {
  for (const auto& [face, cls] : kRadicalFaces) {
    // Exact comparison, so the base family "STIX Two Math" gets the empty class.
    if (face == family) return cls;
  }
  return {};
}

std::vector<size_t> math_fonts_drawn(const std::vector<MathFontFile>& files,
                                     std::string_view html) {
  // One flag per file. A flag is only ever set, so files are counted once however often they are
  // hit.
  std::vector<bool> drawn(files.size(), false);
  const auto mark_text = [&](std::string_view raw) {
    // Character references are decoded first, so "&#x1D400;" counts as U+1D400, just as the
    // literal character would.
    const std::string text = html::decode_text(raw, html::TextContext::kData);
    for (size_t pos = 0; pos < text.size();) {
      const std::optional<base::DecodedCodePoint> c = base::decode_utf8(text, pos);
      // A byte that does not start valid UTF-8 is stepped over on its own.
      if (!c) {
        ++pos;
        continue;
      }
      pos += c->length;
      for (size_t i = 0; i < files.size(); ++i) {
        // Only base-family files are tested by character; radical faces are reached only through
        // `mark_tag`. When ranges overlap, one character marks every file that holds it.
        if (!drawn[i] && files[i].family == kMathFamily && holds(files[i], c->code_point)) {
          drawn[i] = true;
        }
      }
    }
  };
  const auto mark_tag = [&](std::string_view tag) {
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string_view cls = radical_class(files[i].family);
      if (!drawn[i] && !cls.empty() && root_of_class(tag, cls)) drawn[i] = true;
    }
  };

  // After each formula `at` is set to its end, so the next search starts past it.
  for (size_t at = next_math(html, 0); at != std::string_view::npos; at = next_math(html, at)) {
    const size_t start_end = std::min(html.find('>', at), html.size());
    // When there is no ">", `start_end` is the size of `html`, and this looks at its last
    // character.
    if (html[start_end - 1] == '/') {  // "<math/>" holds nothing
      at = start_end;
      continue;
    }
    // A formula with no closing tag runs to the end of the page and is still scanned.
    const size_t end = std::min(html.find("</math>", at), html.size());
    for (size_t pos = start_end + 1; pos < end;) {
      if (html[pos] != '<') {
        // A text run ends at the next "<" or at the formula's end.
        const size_t next = std::min(html.find('<', pos), end);
        mark_text(html.substr(pos, next - pos));
        pos = next;
        continue;
      }
      // A tag with no ">" inside the formula is taken to run to the formula's end.
      const size_t tag_end = std::min(html.find('>', pos), end);
      const std::string_view tag = html.substr(pos, tag_end - pos);
      pos = tag_end + 1;
      // The TeX source a formula carries is never drawn.
      if (tag.starts_with("<annotation") && !tag.ends_with("/")) {
        const size_t close = html.find("</annotation", pos);
        // An annotation that is never closed inside the formula skips the rest of the formula.
        pos = close == std::string_view::npos || close > end ? end : close;
        continue;
      }
      // Closing tags and other elements go through `mark_tag` too, but `root_of_class` accepts
      // only `msqrt` and `mroot` start tags.
      mark_tag(tag);
    }
    at = end;
  }

  std::vector<size_t> used;
  // The indexes are collected in file order, so they come out ascending.
  for (size_t i = 0; i < files.size(); ++i) {
    if (drawn[i]) used.push_back(i);
  }
  return used;
}

}  // namespace vorb::site
