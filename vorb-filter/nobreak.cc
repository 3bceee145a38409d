#include "vorb-filter/nobreak.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vorb-base/unicode.h"

namespace vorb::filter {
namespace {

constexpr std::string_view kGroupClass = "vorb-nobreak";

bool is_inline_formula(const Inline& element) {
  if (const auto* raw = element.get_if<RawInline>()) {
    // The converter's output is one whole element; an author's raw "<math>" tag alone is not.
    return raw->format == "html" && raw->text.starts_with("<math") &&
           raw->text.ends_with("</math>");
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
  if (const auto* e = element.get_if<Link>()) return &e->content;
  if (const auto* e = element.get_if<Span>()) return &e->content;
  return nullptr;
}

// A formula, a group made here (which holds one), or formatting around exactly one of these.
bool shows_one_formula(const Inline& element) {
  if (is_inline_formula(element)) return true;
  if (const auto* span = element.get_if<Span>(); span && span->attr.has_class(kGroupClass)) {
    return true;
  }
  const Inlines* content = formatting_content(element);
  return content != nullptr && content->size() == 1 && shows_one_formula(content->front());
}

// The text of a Str, or of raw HTML that holds nothing but text (a quotation's marks written out
// below); none for anything else.
const std::string* text_of(const Inline& element) {
  if (const auto* str = element.get_if<Str>()) return &str->text;
  const auto* raw = element.get_if<RawInline>();
  if (raw == nullptr || raw->format != "html" ||
      raw->text.find_first_of("<&") != std::string::npos) {
    return nullptr;
  }
  return &raw->text;
}

bool ends_bound(const Inline& element) {
  const std::string* text = text_of(element);
  if (text == nullptr) return false;
  const auto last = base::last_code_point(*text);
  return last && base::never_ends_line(*last);
}

bool starts_bound(const Inline& element) {
  const std::string* text = text_of(element);
  if (text == nullptr) return false;
  const auto first = base::first_code_point(*text);
  return first && base::never_starts_line(*first);
}

// Pandoc writes a quotation's marks around its content, where a line may break from a formula at
// either end of it. A quotation that begins or ends with a formula is written out here as the
// marks Pandoc writes, around its content, which the grouping can then take. The marks are raw
// HTML, which the page's plain texts (a term's key, a cross-reference's text) leave out as they
// leave out a quotation's marks.
void spell_out_quotations(Inlines& inlines) {
  const auto at_an_end = [](const Inline& element) {
    const auto* quoted = element.get_if<Quoted>();
    return quoted != nullptr && !quoted->content.empty() &&
           (shows_one_formula(quoted->content.front()) ||
            shows_one_formula(quoted->content.back()));
  };
  if (std::none_of(inlines.begin(), inlines.end(), at_an_end)) return;
  Inlines out;
  out.reserve(inlines.size() + 4);
  for (Inline& element : inlines) {
    if (!at_an_end(element)) {
      out.push_back(std::move(element));
      continue;
    }
    Quoted& quoted = *element.get_if<Quoted>();
    const bool single = quoted.type == QuoteType::Single;
    out.push_back(RawInline{"html", single ? "\u2018" : "\u201C"});
    for (Inline& inner : quoted.content) out.push_back(std::move(inner));
    out.push_back(RawInline{"html", single ? "\u2019" : "\u201D"});
  }
  inlines = std::move(out);
}

}  // namespace

void group_formulas_with_punctuation(Inlines& inlines) {
  spell_out_quotations(inlines);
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
    } else if (first != last) {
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
    span.attr.classes = {std::string(kGroupClass)};
    for (; i <= group->second; ++i) span.content.push_back(std::move(inlines[i]));
    --i;
    out.push_back(std::move(span));
    ++group;
  }
  inlines = std::move(out);
}

}  // namespace vorb::filter
