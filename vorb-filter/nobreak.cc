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
std::string* text_of(Inline& element) {
  if (auto* str = element.get_if<Str>()) return &str->text;
  auto* raw = element.get_if<RawInline>();
  if (raw == nullptr || raw->format != "html" ||
      raw->text.find_first_of("<&") != std::string::npos) {
    return nullptr;
  }
  return &raw->text;
}

// Moves the bytes [from, to) of a text element's text into a new element of its kind, which it
// returns; the element keeps the rest.
Inline split_text(Inline& element, std::string& text, size_t from, size_t to) {
  std::string piece = text.substr(from, to - from);
  text.erase(from, to - from);
  if (element.is<Str>()) return Str{std::move(piece)};
  return RawInline{"html", std::move(piece)};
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
  // Most lists have no formula, or none with punctuation beside it: they are left as they are.
  bool any_group = false;
  for (size_t i = 0; i < inlines.size() && !any_group; ++i) {
    if (!shows_one_formula(inlines[i])) continue;
    const std::string* before = i > 0 ? text_of(inlines[i - 1]) : nullptr;
    const std::string* after = i + 1 < inlines.size() ? text_of(inlines[i + 1]) : nullptr;
    any_group = (before != nullptr && base::punctuation_before_formula(*before) < before->size()) ||
                (after != nullptr && base::punctuation_after_formula(*after) > 0);
  }
  if (!any_group) return;
  Inlines out;
  out.reserve(inlines.size() + 2);
  // The group being built: a formula, the punctuation before and after it, and further formulas
  // that punctuation binds on both sides.
  Inlines group;
  const auto close_group = [&] {
    if (group.size() == 1) {
      out.push_back(std::move(group.front()));
    } else if (!group.empty()) {
      Span span;
      span.attr.classes = {std::string(kGroupClass)};
      span.content = std::move(group);
      out.push_back(std::move(span));
    }
    group.clear();
  };
  for (size_t i = 0; i < inlines.size(); ++i) {
    Inline& element = inlines[i];
    if (!shows_one_formula(element)) {
      if (!group.empty()) close_group();
      out.push_back(std::move(element));
      continue;
    }
    // A group stays open only after text that followed its last formula whole; the next formula
    // joins it when that text may not end a line either.
    if (!group.empty()) {
      const std::string* between = text_of(group.back());
      if (between == nullptr || base::punctuation_before_formula(*between) == between->size()) {
        close_group();
      }
    }
    // The text before it, back over each piece that is bound whole (a quotation's mark).
    if (group.empty()) {
      while (!out.empty()) {
        std::string* text = text_of(out.back());
        if (text == nullptr) break;
        const size_t start = base::punctuation_before_formula(*text);
        if (start == text->size()) break;
        if (start > 0) {
          group.insert(group.begin(), split_text(out.back(), *text, start, text->size()));
          break;
        }
        group.insert(group.begin(), std::move(out.back()));
        out.pop_back();
      }
    }
    group.push_back(std::move(element));
    // The text after it, on over each piece that is bound whole.
    while (i + 1 < inlines.size()) {
      std::string* text = text_of(inlines[i + 1]);
      if (text == nullptr) break;
      const size_t length = base::punctuation_after_formula(*text);
      if (length == text->size()) {
        group.push_back(std::move(inlines[++i]));
        continue;
      }
      if (length > 0) {
        group.push_back(split_text(inlines[i + 1], *text, 0, length));
        close_group();
      }
      break;
    }
  }
  close_group();
  inlines = std::move(out);
}

}  // namespace vorb::filter
