#include "vorb-render/text_direction.h"

#include <unicode/uchar.h>

#include <array>

#include "html-rewriter/tokenizer.h"
#include "vorb-base/unicode.h"

namespace vorb::render {
namespace {

// Elements whose text does not decide the page's direction (see the header).
constexpr std::array<std::string_view, 10> kSkipped = {
    "math", "code", "pre", "kbd", "samp", "script", "style", "template", "svg", "textarea"};

// Elements that hold no text and have no end tag.
constexpr std::array<std::string_view, 13> kVoid = {"area",   "base",  "br",    "col",  "embed",
                                                    "hr",     "img",   "input", "link", "meta",
                                                    "source", "track", "wbr"};

// Whether an element whose `lang` attribute is `lang` holds text in another language than the
// page's `page_lang` (by their primary subtags): the build's own words in a page in another
// language are marked so ("Note", "Figure"), as is an author's quotation. Without a page language,
// none is.
bool other_language(std::string_view lang, std::string_view page_lang) {
  if (page_lang.empty()) return false;
  return !base::ascii_iequals(lang.substr(0, lang.find('-')),
                              page_lang.substr(0, page_lang.find('-')));
}

template <size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names) {
    if (base::ascii_iequals(name, n)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> first_strong_direction(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const auto decoded = base::decode_utf8(text, pos);
    if (!decoded) {
      ++pos;
      continue;
    }
    pos += decoded->length;
    switch (u_charDirection(static_cast<UChar32>(decoded->code_point))) {
      case U_LEFT_TO_RIGHT:
        return "ltr";
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        return "rtl";
      default:
        break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_strong_direction_of_html(std::string_view html,
                                                          std::string_view page_lang) {
  html::Tokenizer tokenizer(html);
  // The name of the skipped element we are inside, and how deep in elements of that name.
  std::string skipping;
  int depth = 0;
  for (;;) {
    const html::Token& token = tokenizer.next();
    switch (token.kind) {
      case html::Token::Kind::kEof:
        return std::nullopt;
      case html::Token::Kind::kStartTag: {
        const std::string_view name = token.name.in(html);
        // Their text is read in the state a browser reads it in, up to their own end tag.
        const std::string lower = base::ascii_lowercase(name);
        if (lower == "script" || lower == "style" || lower == "textarea") {
          tokenizer.set_last_start_tag(lower);
          tokenizer.set_state(lower == "script"  ? html::TokenizerState::kScriptData
                              : lower == "style" ? html::TokenizerState::kRawText
                                                 : html::TokenizerState::kRcData);
        }
        if (token.self_closing || is_one_of(name, kVoid)) break;
        if (depth > 0) {
          if (base::ascii_iequals(name, skipping)) ++depth;
          break;
        }
        bool not_the_pages = false;
        for (const html::RawAttribute& attribute : token.attributes) {
          const std::string_view attribute_name = attribute.name.in(html);
          if (base::ascii_iequals(attribute_name, "dir")) not_the_pages = true;
          if (base::ascii_iequals(attribute_name, "lang") &&
              other_language(attribute.value.in(html), page_lang)) {
            not_the_pages = true;
          }
        }
        if (is_one_of(name, kSkipped) || not_the_pages) {
          skipping = std::string(name);
          depth = 1;
        }
        break;
      }
      case html::Token::Kind::kEndTag:
        if (depth > 0 && base::ascii_iequals(token.name.in(html), skipping)) --depth;
        break;
      case html::Token::Kind::kText:
        if (depth == 0) {
          if (auto dir = first_strong_direction(token.text.in(html))) return dir;
        }
        break;
      default:
        break;
    }
  }
}

std::string resolve_auto_direction(std::string_view title, std::string_view body_html,
                                   std::string_view page_lang) {
  if (auto dir = first_strong_direction(title)) return *dir;
  if (auto dir = first_strong_direction_of_html(body_html, page_lang)) return *dir;
  return "ltr";
}

}  // namespace vorb::render
