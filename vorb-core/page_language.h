#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorb-core/page.h"

namespace vorb::core {

// Whether `tag` has the form of a BCP 47 language tag: subtags of 1 to 8 ASCII letters and digits
// joined by "-", the first of 2 to 8 letters ("ja", "zh-Hant-TW", "ar-EG", "x-private" aside), at
// most 64 characters in all. It does not check the subtags against the registry.
bool is_language_tag(std::string_view tag);

// Whether `dir` is a base direction an author may give: "ltr", "rtl" or "auto".
bool is_text_direction(std::string_view dir);

// Whether text in the language `tag` runs from right to left, as ICU judges by the language's
// (likely) script: Arabic, Hebrew, Persian, Urdu, Pashto, Yiddish, Dhivehi, Sorani, Sindhi,
// Uyghur, or any tag that names a right-to-left script ("az-Arab").
bool is_right_to_left_language(std::string_view tag);

// The `dir` a page's article carries: the author's own `dir` when given, "rtl" for a right-to-left
// language, and none otherwise (the article then runs left to right like the site).
std::optional<std::string> page_direction(const PageInfo& page);

// Whether `tag` names English (any region or variant), the language of the site's own texts.
bool is_english_language(std::string_view tag);

}  // namespace vorb::core
