/*
 * Rewrites Pandoc inlines in the post stage for HTML output. rewrite_inline handles each element
 * after its children: a Span with an eq- id and a single display formula becomes a numbered
 * equation, Math becomes raw MathML or, when it holds only macro definitions, feeds the shared
 * converter and disappears, vorb: links become reference Spans, Quarto cross-reference links
 * supply their target's text, term Spans become vorb-term Spans, and the ids of other Spans are
 * offered as cross-reference targets. Every result is collected in the PostContext passed in: page
 * refs and terms, cross-reference ids and texts, converter macros and warnings. Definitions are
 * fed in document order, so a formula sees only the macros defined before it.
 */
#include "vorb-filter/inline_rewrite.h"

#include <algorithm>
#include <array>

#include "vorb-base/markup.h"
#include "vorb-base/unicode.h"
#include "vorb-filter/block_rewrite.h"
#include "vorb-filter/math.h"
#include "vorb-filter/nobreak.h"
#include "vorb-filter/text.h"
#include "vorb-filter/walk.h"

namespace vorb::filter {
namespace {

// The three-letter prefixes that record_crossref_target accepts besides "eq"; an id is recorded
// only when its text up to the first dash is exactly one of these.
constexpr std::array<std::string_view, 18> kTargetPrefixes = {
    "fig", "tbl", "lst", "thm", "lem", "cor", "prp", "cnj", "def",
    "exm", "exr", "sol", "rem", "nte", "tip", "imp", "wrn", "cau"};

RawInline raw_html(std::string text) { return RawInline{"html", std::move(text)}; }

std::string display_math_html(std::string_view mathml) {
  std::string out = "<span class=\"vorb-display-math\">";
  out += mathml;
  out += "</span>";
  return out;
}

// A Span "eq-..." holding one display formula, possibly ending in "\qquad(NUMBER)". Returns false,
// leaving the Span as it was, when the formula does not convert; the Span then takes the ordinary
// rules.
bool rewrite_equation(PostContext& context, Span& span) {
  // is_numbered_equation has already checked that the Span holds one display Math, so this pointer
  // is not null.
  const std::string& tex = span.content.front().get_if<Math>()->text;
  const std::string_view trimmed = base::trim_white_space_end(tex);
  std::optional<std::string_view> number;
  std::string_view formula = tex;
  // The number is the text between the last "\qquad(" and a ')' that ends the formula, with
  // trailing white space ignored. For "E = mc^2 \qquad(1) \n" the trimmed text ends in ')', so the
  // number is "1" and the formula is "E = mc^2". "a \qquad(1) + b" does not end in ')', so it is
  // converted whole with no number.
  if (!trimmed.empty() && trimmed.back() == ')') {
    const std::string_view body = trimmed.substr(0, trimmed.size() - 1);
    constexpr std::string_view kMarker = "\\qquad(";
    // rfind takes the last marker: in "y \qquad( 2 )\qquad(3)" the number is "3" and the formula
    // keeps "y \qquad( 2 )".
    if (const size_t at = body.rfind(kMarker); at != std::string_view::npos) {
      number = body.substr(at + kMarker.size());
      formula = base::trim_white_space_end(body.substr(0, at));
    }
  }
  std::optional<std::string> mathml = convert_math_or_warn(context, formula, MathType::Display);
  // On failure the caller applies the ordinary rules, which convert the Span's whole Math a second
  // time, so a failing equation writes two warnings: one for the shortened formula and one for the
  // full text.
  if (!mathml) return false;
  Inlines content;
  content.push_back(raw_html(display_math_html(*mathml)));
  if (number) {
    // The number is escaped as markup, so "A&B" is written as "A&amp;B".
    content.push_back(raw_html("<span class=\"vorb-equation-number\">(" +
                               base::escape_markup(*number) + ")</span>"));
  }
  span.content = std::move(content);
  // Existing classes stay first and the new class is added last.
  span.attr.classes.emplace_back("vorb-equation");
  // The id is recorded here only on success; after a failure, rewrite_span records it through the
  // ordinary Span rule.
  record_crossref_target(context, span.attr.id);
  return true;
}

// True for an id starting with "eq-" whose only inline is display Math; an inline formula, or a
// second inline such as a Space, does not qualify.
bool is_numbered_equation(const Span& span) {
  if (!span.attr.id.starts_with("eq-") || span.content.size() != 1) return false;
  const Math* math = span.content.front().get_if<Math>();
  return math != nullptr && math->type == MathType::Display;
}

void rewrite_math(PostContext& context, Inline& element) {
  const Math& math = *element.get_if<Math>();
  // A formula made only of definitions, comments and white space is consumed: its definitions go
  // into the shared converter for later formulas, and the Math becomes an empty raw inline even
  // when parsing them fails.
  if (is_macro_definition_block(math)) {
    const std::string without_comments = strip_tex_comments(math.text);
    // The definitions are fed without their comments: the splitter refuses a comment, so the
    // formula's own text would lose every definition of a block that carries one.
    if (auto error = parse_macro_definitions(context.converter, without_comments)) {
      context.warnings << "vorb-filter: " << *error << '\n';
    }
    element = raw_html("");
    return;
  }
  // A formula that does not convert stays Pandoc's Math, for Pandoc's own converter to typeset.
  if (auto mathml = convert_math_or_warn(context, math.text, math.type)) {
    element =
        raw_html(math.type == MathType::Display ? display_math_html(*mathml) : std::move(*mathml));
  }
}

void rewrite_link(PostContext& context, Inline& element) {
  Link& link = *element.get_if<Link>();
  const std::string& url = link.target.url;
  // The prefix test is case-sensitive, so "Vorb:x" and "vorb" stay links, while "vorb:" alone
  // gives an empty reference. The reference keeps any fragment, as in "group-notes/intro#setup",
  // and the link's own attributes and title are dropped.
  if (url.size() >= 5 && url.starts_with("vorb:")) {
    std::string reference = url.substr(5);
    context.page.refs.push_back(reference);
    Span span;
    span.attr.classes = {"vorb-ref"};
    span.attr.attributes = {{"vorb-ref", std::move(reference)}};
    span.content = std::move(link.content);
    element = std::move(span);
    return;
  }
  // Only the first link to a target sets its text; a later link to the same "#fig-plot" leaves the
  // stored text alone. A URL without '#' is ignored.
  if (link.attr.has_class("quarto-xref") && url.starts_with('#')) {
    const std::string_view id = std::string_view(url).substr(1);
    if (context.crossref_texts.find(id) == context.crossref_texts.end()) {
      std::string text;
      inline_plain_text(text, link.content);
      context.crossref_texts.emplace(std::string(id), std::move(text));
    }
  }
}

void rewrite_span(PostContext& context, Span& span) {
  // A Span without the term class keeps everything and only offers its id as a target.
  if (!span.attr.has_class("term")) {
    record_crossref_target(context, span.attr.id);
    return;
  }
  std::string key;
  // A key attribute is taken as given, even when empty; otherwise the key is the Span's plain text
  // in lower case, so "Gradient DESCENT" gives "gradient descent".
  if (const std::string* given = span.attr.find_attribute("key")) {
    key = *given;
  } else {
    std::string text;
    inline_plain_text(text, span.content);
    key = base::to_lower(text);
  }
  context.page.terms.push_back(key);
  // The id, the other classes and the attributes are all dropped, so a term Span is never recorded
  // as a target.
  span.attr.id.clear();
  span.attr.classes = {"vorb-term"};
  span.attr.attributes = {{"vorb-term", std::move(key)}};
}

}  // namespace

bool is_macro_definition_block(const Math& math) {
  // Comments are stripped before splitting; a refused split, or one that yields no definitions,
  // means the formula is ordinary maths.
  const auto definitions = split_macro_definitions(strip_tex_comments(math.text));
  return definitions && !definitions->empty();
}

void rewrite_inline(PostContext& context, Inline& element) {
  // The equation case runs first and returns before the children are visited, because its content
  // has already been replaced; when it fails, the Span goes on like any other.
  if (auto* span = element.get_if<Span>(); span && is_numbered_equation(*span)) {
    if (rewrite_equation(context, *span)) return;
  }
  // Children are rewritten before the element itself, so a Link's or Span's rule sees content that
  // has already been rewritten, and a cross-reference text is taken from that content.
  visit_children(
      element, [&](Inlines& inlines) { rewrite_inlines(context, inlines); },
      [&](Blocks& blocks) { rewrite_blocks(context, blocks); });
  if (element.is<Math>()) {
    rewrite_math(context, element);
  } else if (element.is<Link>()) {
    rewrite_link(context, element);
  } else if (auto* span = element.get_if<Span>()) {
    rewrite_span(context, *span);
  }
}

void rewrite_inlines(PostContext& context, Inlines& inlines) {
  for (Inline& element : inlines) rewrite_inline(context, element);
  // Grouping runs once every element has been rewritten, so it sees the final raw MathML.
  group_formulas_with_punctuation(inlines);
}

std::optional<std::string> convert_math_or_warn(PostContext& context, std::string_view tex,
                                                MathType type) {
  // Pandoc's DisplayMath maps to block display and InlineMath to inline display.
  ConvertResult result = convert_formula(
      context.converter, tex, type == MathType::Display ? Display::kBlock : Display::kInline);
  // Warnings quote the formula on one line, so "a\n\KL\r\nb" is quoted as "a \KL b".
  const std::string one_line = formula_on_one_line(tex);
  if (!result.mathml) {
    context.warnings << "vorb-filter: could not convert maths `" << one_line
                     << "`: " << formula_on_one_line(result.error) << '\n';
    return std::nullopt;
  }
  // The page shows these as error boxes; the warning lets the build's check count them.
  for (const std::string& command : unknown_math_commands(*result.mathml)) {
    context.warnings << "vorb-filter: unknown maths command `" << command << "` in `" << one_line
                     << "`\n";
  }
  return std::move(result.mathml);
}

void record_crossref_target(PostContext& context, std::string_view id) {
  // With no dash, find returns npos and the prefix is the whole id, which then passes neither
  // position test, so a bare "eq" or "fig" is not recorded. "tbl-" qualifies with an empty rest,
  // "eqn-y" and "figure-f" fail on where the dash falls, and "Fig-g" fails on case.
  const size_t dash = id.find('-');
  const std::string_view prefix = id.substr(0, dash);
  const bool known = (dash == 2 && prefix == "eq") ||
                     (dash == 3 && std::find(kTargetPrefixes.begin(), kTargetPrefixes.end(),
                                             prefix) != kTargetPrefixes.end());
  if (known) context.crossref_ids.emplace_back(id);
}

}  // namespace vorb::filter
