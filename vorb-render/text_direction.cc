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

std::optional<std::string> first_strong_direction_of_html(std::string_view html) {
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
        bool own_dir = false;
        for (const html::RawAttribute& attribute : token.attributes) {
          if (base::ascii_iequals(attribute.name.in(html), "dir")) own_dir = true;
        }
        if (is_one_of(name, kSkipped) || own_dir) {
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

std::string resolve_auto_direction(std::string_view title, std::string_view body_html) {
  if (auto dir = first_strong_direction(title)) return *dir;
  if (auto dir = first_strong_direction_of_html(body_html)) return *dir;
  return "ltr";
}

}  // namespace vorb::render
