/*
 * Builds page URLs by percent-encoding each path segment, resolves internal link targets to a
 * label and href, and flattens the navigation tree into page paths. `page_url` splits a path on
 * "/" and encodes each non-empty piece through `encode_path_segment`, which is `percent_encode`
 * with the unreserved set. `resolve_page_link` separates the fragment, looks the page up in a
 * `PageIndex`, takes the href from it, and lengthens the label with a matching section or
 * cross-reference. `collect_nav_entries` walks the tree depth-first through the recursive helper.
 */
#include "vorb-site/links.h"

#include <algorithm>
#include <cstdio>

namespace vorb::site {
namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void append_percent(std::string& out, unsigned char c) {
  // Upper-case digits, high nibble first, so byte 0xC3 becomes "%C3".
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void collect(const std::vector<core::NavItem>& items, const PageFilter& accept,
             std::vector<std::string_view>& out) {
  for (const core::NavItem& item : items) {
    // Recursion into children happens whether or not the item itself was accepted or has a path,
    // so a rejected parent's children still appear.
    if (item.path && accept(*item.path)) out.push_back(*item.path);
    collect(item.children, accept, out);
  }
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // The test runs on the unsigned byte, so every byte of 0x80 and above fails `is_ascii_alnum`
    // and each byte of a multi-byte character is encoded separately.
    if (is_ascii_alnum(c) || keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::string encode_path_segment(std::string_view segment) { return percent_encode(segment, "-._~"); }

std::string page_url(std::string_view base, std::string_view path) {
  std::string url(base);
  bool first = true;
  std::size_t start = 0;
  // `<=` together with clamping `slash` to the size lets the piece after the last "/" be handled.
  // For "/a//b/" the pieces are "", "a", "", "b" and "", giving "a/b".
  while (start <= path.size()) {
    const auto slash = std::min(path.find('/', start), path.size());
    const auto segment = path.substr(start, slash - start);
    if (!segment.empty()) {
      // The separator goes only between kept segments, so the "/" that `base` ends with is never
      // doubled.
      if (!first) url += '/';
      url += encode_path_segment(segment);
      first = false;
    }
    start = slash + 1;
  }
  return url;
}

std::optional<LinkTarget> resolve_page_link(const core::Manifest& manifest, std::string_view base,
                                            std::string_view target) {
  return resolve_page_link(PageIndex(manifest, base), target);
}

std::optional<LinkTarget> resolve_page_link(const PageIndex& index, std::string_view target) {
  const auto hash = target.find('#');
  // With no "#", `hash` is npos and `substr(0, npos)` keeps the whole target.
  std::string_view path = target.substr(0, hash);
  const std::string_view fragment =
      hash == std::string_view::npos ? std::string_view{} : target.substr(hash + 1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);

  // Trailing slashes are already stripped, so "methods/" finds "methods", but a leading "/" stays
  // and "/methods" finds nothing.
  const core::PageEntry* page = index.find(path);
  if (page == nullptr) return std::nullopt;

  // A page with no title is labelled by its path.
  LinkTarget link{page->info.title.value_or(page->path), index.url(page->path)};
  // "methods#" leaves an empty fragment, so no "#" is added to the href.
  if (fragment.empty()) return link;

  // The fragment goes into the href even when no section or cross-reference has that id.
  link.href += '#';
  link.href += fragment;
  const auto& sections = page->info.sections;
  // Sections are searched before cross-references, and the first match wins.
  const auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const core::Section& s) { return s.id == fragment; });
  if (section != sections.end()) {
    link.label += " \u203A ";
    // A numbered section reads like "2.1 Fitting"; the number is followed by one space.
    if (section->number) link.label += *section->number + " ";
    link.label += section->title;
    return link;
  }
  const auto& crossrefs = page->info.crossrefs;
  // Cross-references with empty text are passed over, so such an id leaves only the page title in
  // the label.
  const auto crossref =
      std::find_if(crossrefs.begin(), crossrefs.end(),
                   [&](const core::Crossref& c) { return c.id == fragment && !c.text.empty(); });
  if (crossref != crossrefs.end()) link.label += " \u203A " + crossref->text;
  return link;
}

std::vector<std::string_view> collect_nav_entries(const std::vector<core::NavItem>& items,
                                                  const PageFilter& accept) {
  std::vector<std::string_view> out;
  collect(items, accept, out);
  return out;
}

}  // namespace vorb::site
