/*
 * Decides which classes of the build's "vorb-" space an element may keep, given whether its markup
 * came from the renderer or from the build's passes. keeps_class looks a reserved name up by
 * binary search in the sorted table kContentClasses. drop_reserved_classes splits an element's
 * class attribute on ASCII white space and writes back only the kept names. drop_author_classes
 * applies it, as for a rendered page, to every element with a class through the HTML rewriter.
 */
#include "vorb-postproc/reserved.h"

#include <algorithm>
#include <iterator>

#include "vorb-base/unicode.h"
#include "vorb-postproc/attribute.h"

namespace vorb::postproc {
namespace {

// The reserved classes that the build puts into a page's content, with the writer: the filter's
// elements come through the renderer with the author's markup; the passes' are written after the
// author's classes are dropped. Sorted bytewise; reserved_test.cc checks that the filter and the
// passes write exactly these.
struct ContentClass {
  std::string_view name;
  ClassSource written_in;  // kRendered: by the filter; kBuilt: by a pass after it
};
constexpr ContentClass kContentClasses[] = {
    {"vorb-anchor", ClassSource::kBuilt},
    {"vorb-aside", ClassSource::kRendered},
    {"vorb-display-math", ClassSource::kRendered},
    {"vorb-equation", ClassSource::kRendered},
    {"vorb-equation-number", ClassSource::kRendered},
    {"vorb-fallback", ClassSource::kRendered},
    {"vorb-glossary", ClassSource::kRendered},
    {"vorb-glossary-empty", ClassSource::kBuilt},
    {"vorb-glossary-section", ClassSource::kRendered},
    {"vorb-island", ClassSource::kRendered},
    {"vorb-math-scroll", ClassSource::kBuilt},
    {"vorb-nobreak", ClassSource::kRendered},
    {"vorb-ref", ClassSource::kRendered},
    {"vorb-ref-restricted", ClassSource::kBuilt},
    {"vorb-scroll", ClassSource::kBuilt},
    {"vorb-term", ClassSource::kRendered},
    {"vorb-tip", ClassSource::kBuilt},
    {"vorb-tip-body", ClassSource::kBuilt},
    {"vorb-tip-entry", ClassSource::kBuilt},
    {"vorb-tip-head", ClassSource::kBuilt},
    {"vorb-tip-host", ClassSource::kBuilt},
    {"vorb-tip-open", ClassSource::kBuilt},
    {"vorb-tip-text", ClassSource::kBuilt},
    {"vorb-tip-title", ClassSource::kBuilt},
};
// Fails the build when an entry is added out of order: the lower_bound in keeps_class needs the
// table sorted by this same comparison.
static_assert(std::is_sorted(std::begin(kContentClasses), std::end(kContentClasses),
                             [](const ContentClass& a, const ContentClass& b) {
                               return a.name < b.name;
                             }));

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

// Case-insensitive, so "VORB-TERM" and the bare "vorb-" count as reserved, while "vorbx-tip" does
// not.
bool is_reserved_class(std::string_view name) { return base::ascii_istarts_with(name, "vorb-"); }

bool keeps_class(std::string_view name, ClassSource source) {
  if (!is_reserved_class(name)) return true;
  // The search compares bytewise and with case, so "Vorb-Tip" is reserved but matches no entry and
  // is refused.
  const auto* found = std::lower_bound(
      std::begin(kContentClasses), std::end(kContentClasses), name,
      [](const ContentClass& entry, std::string_view key) { return entry.name < key; });
  if (found == std::end(kContentClasses) || found->name != name) return false;
  // A built page keeps every listed class, a rendered one only the filter's: "vorb-tip" (kBuilt)
  // is refused for kRendered and kept for kBuilt.
  return source == ClassSource::kBuilt || found->written_in == ClassSource::kRendered;
}

bool drop_reserved_classes(html::Element& element, ClassSource source) {
  const std::optional<std::string> value = read_attribute(element, "class");
  if (!value) return false;
  std::string kept;
  bool dropped = false;
  bool builds = false;
  const std::string_view text = *value;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_white_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_white_space(text[i])) ++i;
    // Reached only when the rest of the value was white space.
    if (i == start) break;
    const std::string_view name = text.substr(start, i - start);
    if (!keeps_class(name, source)) {
      dropped = true;
      continue;
    }
    // Records whether any kept name is reserved; this answer holds even when nothing was dropped.
    builds = builds || is_reserved_class(name);
    if (!kept.empty()) kept += ' ';
    kept += name;
  }
  // The attribute is written only when a class went, so a value with nothing dropped keeps its
  // original spacing.
  if (dropped) {
    if (kept.empty()) {
      element.remove_attribute("class");
    } else {
      element.set_attribute("class", kept);
    }
  }
  return builds;
}

std::string drop_author_classes(std::string_view html) {
  html::Handlers handlers;
  handlers.on_element("[class]", [](html::Element& element) {
    drop_reserved_classes(element, ClassSource::kRendered);
  });
  html::RewriteResult result = html::rewrite(html, handlers);
  if (!result) return std::string(html);
  return std::move(result).output();
}

}  // namespace vorb::postproc
