/*
 * Checks the form of language tags and base directions, and uses ICU locale data to judge whether
 * a language runs right to left. page_direction joins the two checks: a valid direction from the
 * author comes first, and otherwise the language decides.
 */
#include "vorb-core/page_language.h"

#include <unicode/uloc.h>

#include "vorb-base/unicode.h"

namespace vorb::core {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool is_language_tag(std::string_view tag) {
  // The 64-character limit is applied before splitting, so longer input is refused without
  // scanning its subtags.
  if (tag.empty() || tag.size() > 64) return false;
  size_t start = 0;
  bool first = true;
  while (true) {
    // Walks the subtags between "-" marks; a leading, trailing or doubled "-" yields an empty
    // subtag, which fails below.
    size_t end = tag.find('-', start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string_view subtag = tag.substr(start, end - start);
    if (subtag.empty() || subtag.size() > 8) return false;
    for (char c : subtag) {
      // The first subtag must be letters only; later subtags may also hold digits, as in
      // "de-CH-1996".
      if (!(first ? is_ascii_alpha(c) : is_ascii_alnum(c))) return false;
    }
    // A private-use tag ("x-...") is the only one whose first subtag is a single letter.
    if (first && subtag.size() == 1 && subtag != "x" && subtag != "X") return false;
    first = false;
    if (end == tag.size()) return true;
    start = end + 1;
  }
}

bool is_text_direction(std::string_view dir) {
  return dir == "ltr" || dir == "rtl" || dir == "auto";
}

bool is_right_to_left_language(std::string_view tag) {
  if (!is_language_tag(tag)) return false;
  const std::string text(tag);
  char locale[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t parsed = 0;
  uloc_forLanguageTag(text.c_str(), locale, sizeof locale, &parsed, &status);
  // A locale that filled the whole buffer without room for a terminator is refused as well,
  // because uloc_isRightToLeft reads a terminated string.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return false;
  return uloc_isRightToLeft(locale) != 0;
}

std::optional<std::string> page_direction(const PageInfo& page) {
  // An author dir other than ltr, rtl or auto is ignored, and the language decides instead.
  if (page.dir && is_text_direction(*page.dir)) return page.dir;
  if (page.lang && is_right_to_left_language(*page.lang)) return "rtl";
  return std::nullopt;
}

bool is_english_language(std::string_view tag) {
  // Compares only the first subtag, ignoring case, so "EN-gb" passes while "eng" and "" do not.
  return base::ascii_iequals(tag.substr(0, tag.find('-')), "en");
}

}  // namespace vorb::core
