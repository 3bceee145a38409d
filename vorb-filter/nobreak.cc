#include "vorb-filter/nobreak.h"

#include <utility>
#include <vector>

#include "vorb-base/unicode.h"

namespace vorb::filter {
namespace {

bool is_inline_formula(const Inline& element) {
  if (const auto* raw = element.get_if<RawInline>()) {
    return raw->format == "html" && raw->text.starts_with("<math");
  }
  const auto* math = element.get_if<Math>();
  return math != nullptr && math->type == MathType::Inline;
}

const Inlines* formatting_content(const Inline& element) {
  if (const auto* e = element.get_if<Emph>()) return &e->content;
  if (const auto* e = element.get_if<Strong>()) return &e->content;
  if (const auto* e = element.get_if<Underline>()) return &e->content;
  if (const auto* e = element.get_if<Strikeout>()) return &e->content;
  if (const auto* e = element.get_if<SmallCaps>()) return &e->content;
  if (const auto* e = element.get_if<Quoted>()) return &e->content;
  if (const auto* e = element.get_if<Link>()) return &e->content;
  if (const auto* e = element.get_if<Span>()) return &e->content;
  return nullptr;
}

bool shows_one_formula(const Inline& element) {
  if (is_inline_formula(element)) return true;
  const Inlines* content = formatting_content(element);
  return content != nullptr && content->size() == 1 && shows_one_formula(content->front());
}

// Whether a formula (shows_one_formula) is written inside quotation marks, which a line may be
// broken from.
bool has_quotation_marks(const Inline& element) {
  if (element.is<Quoted>()) return true;
  const Inlines* content = formatting_content(element);
  return content != nullptr && content->size() == 1 && has_quotation_marks(content->front());
}

bool ends_bound(const Inline& element) {
  const auto* str = element.get_if<Str>();
  if (str == nullptr) return false;
  const auto last = base::last_code_point(str->text);
  return last && base::never_ends_line(*last);
}

bool starts_bound(const Inline& element) {
  const auto* str = element.get_if<Str>();
  if (str == nullptr) return false;
  const auto first = base::first_code_point(str->text);
  return first && base::never_starts_line(*first);
}

}  // namespace

void group_formulas_with_punctuation(Inlines& inlines) {
  // Each group as the positions of its first and last inline.
  std::vector<std::pair<size_t, size_t>> groups;
  for (size_t i = 0; i < inlines.size(); ++i) {
    if (!shows_one_formula(inlines[i])) continue;
    size_t first = i;
    size_t last = i;
    if (i > 0 && ends_bound(inlines[i - 1])) first = i - 1;
    if (i + 1 < inlines.size() && starts_bound(inlines[i + 1])) last = i + 1;
    if (!groups.empty() && groups.back().second >= first) {
      groups.back().second = last;
    } else if (first != last || has_quotation_marks(inlines[i])) {
      groups.emplace_back(first, last);
    }
  }
  if (groups.empty()) return;
  Inlines out;
  out.reserve(inlines.size());
  auto group = groups.begin();
  for (size_t i = 0; i < inlines.size(); ++i) {
    if (group == groups.end() || i != group->first) {
      out.push_back(std::move(inlines[i]));
      continue;
    }
    Span span;
    span.attr.classes = {"vorb-nobreak"};
    for (; i <= group->second; ++i) span.content.push_back(std::move(inlines[i]));
    --i;
    out.push_back(std::move(span));
    ++group;
  }
  inlines = std::move(out);
}

}  // namespace vorb::filter
