#include "vorb-filter/raw_html.h"

#include <algorithm>
#include <array>
#include <vector>

#include "html-rewriter/char_ref.h"
#include "html-rewriter/tokenizer.h"
#include "vorb-base/unicode.h"
#include "vorb-core/page.h"
#include "vorb-filter/walk.h"

namespace vorb::filter {
namespace {

struct Marker {
  std::string_view text;
  std::string_view harmless;  // what the raw HTML says instead
};
constexpr std::array<Marker, 2> kMarkers = {{
    {"<body>", "<body >"},
    {"</body>", "</body >"},
}};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` could spell the record's id anywhere, decoded as a browser decodes it (character
// references, either case): a cheap test before any tag is read.
bool may_spell_record_id(std::string_view text) {
  return base::to_lower(html::decode_text(text, html::TextContext::kData))
             .find(core::kPageRecordId) != std::string::npos;
}

bool is_record_id(std::string_view text, const html::RawAttribute& attribute) {
  return html::decode_text(attribute.name.in(text), html::TextContext::kName) == "id" &&
         base::ascii_iequals(html::decode_attribute_value(attribute.value.in(text)),
                             core::kPageRecordId);
}

// One pass of drop_record_ids; whether it changed `text`.
bool drop_record_ids_once(std::string& text) {
  struct Edit {
    size_t begin, end;
    std::string_view with;
  };
  std::vector<Edit> edits;
  const bool may_spell = may_spell_record_id(text);
  // What reading tags may cost before every further tag is taken for one left open: tags are
  // read from every "<", so a text of tags inside unclosed quotes would otherwise cost the square
  // of its length.
  size_t budget = 16 * text.size() + 65536;
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = std::string_view(text).substr(at + 1);
    if (rest.empty() || rest == "/") {  // what follows the piece could make it a tag
      edits.push_back({at, at + 1, "&lt;"});
      continue;
    }
    if (!is_ascii_letter(rest.front())) continue;
    if (budget == 0) {
      edits.push_back({at, at + 1, "&lt;"});
      continue;
    }
    html::Tokenizer tokenizer(std::string_view(text).substr(at));
    const html::Token& tag = tokenizer.next();
    budget -=
        std::min(budget, tag.kind == html::Token::Kind::kEof ? text.size() - at : tag.raw.size());
    if (tag.kind != html::Token::Kind::kStartTag) {
      // A tag the piece leaves open would take what follows the piece as its attributes.
      edits.push_back({at, at + 1, "&lt;"});
      continue;
    }
    if (!may_spell) continue;
    for (const html::RawAttribute& attribute : tag.attributes) {
      const std::string_view in = std::string_view(text).substr(at);
      if (is_record_id(in, attribute)) {
        edits.push_back({at + attribute.whole.begin, at + attribute.whole.end, " "});
      }
    }
  }
  if (edits.empty()) return false;
  // The same attribute can be read from two "<"; apply each stretch once, from the end.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  size_t limit = std::string::npos;
  for (const Edit& edit : edits) {
    if (edit.end > limit) continue;
    text.replace(edit.begin, edit.end - edit.begin, edit.with);
    limit = edit.begin;
  }
  return true;
}

// Every `id` attribute that names the page record, however it is written (character references,
// case, quotes or none), becomes a blank in any tag that starts in `text`, and a tag that `text`
// leaves open at its end (or a "<" or "</" at its very end) has its "<" written "&lt;", so that no
// tag of the page spans two pieces. Repeated until nothing changes: each change takes away a "<"
// or shortens the text.
std::string drop_record_ids(std::string text) {
  while (drop_record_ids_once(text)) {
  }
  return text;
}

// Pandoc's HTML writer passes raw content through when its format names HTML, compared without
// regard to case ("html", "html5", "HTML4").
bool is_html_format(std::string_view format) { return base::ascii_istarts_with(format, "html"); }

void neutralize_inlines(Inlines& inlines);

void neutralize_blocks(Blocks& blocks) {
  for (Block& block : blocks) {
    if (auto* raw = block.get_if<RawBlock>(); raw && is_html_format(raw->format)) {
      raw->text = neutralize_build_markers(std::move(raw->text));
    }
    visit_children(block, neutralize_inlines, neutralize_blocks);
  }
}

void neutralize_inlines(Inlines& inlines) {
  for (Inline& element : inlines) {
    if (auto* raw = element.get_if<RawInline>(); raw && is_html_format(raw->format)) {
      raw->text = neutralize_build_markers(std::move(raw->text));
    }
    visit_children(element, neutralize_inlines, neutralize_blocks);
  }
}

}  // namespace

std::string neutralize_build_markers(std::string text) {
  for (const Marker& marker : kMarkers) {
    for (size_t at = text.find(marker.text); at != std::string::npos;
         at = text.find(marker.text, at + marker.harmless.size())) {
      text.replace(at, marker.text.size(), marker.harmless);
    }
  }
  text = drop_record_ids(std::move(text));
  // Every marker starts with its only "<", so a start of one at the end begins at the last "<".
  const size_t last_open = text.rfind('<');
  if (last_open == std::string::npos) return text;
  const std::string_view tail = std::string_view(text).substr(last_open);
  if (std::any_of(kMarkers.begin(), kMarkers.end(), [&](const Marker& marker) {
        return tail.size() < marker.text.size() && marker.text.starts_with(tail);
      })) {
    text.replace(last_open, 1, "&lt;");
  }
  return text;
}

void neutralize_build_markers(Blocks& blocks) { neutralize_blocks(blocks); }

}  // namespace vorb::filter
