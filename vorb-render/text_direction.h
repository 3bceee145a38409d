#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorb::render {

// The direction of the first character with a strong direction (Unicode's bidi classes L, R and
// AL) in `text`: "ltr" or "rtl"; none when it holds none. Ill-formed bytes are skipped.
std::optional<std::string> first_strong_direction(std::string_view text);

// The same for the text of the HTML fragment `html` (a page's body as the build writes it), read
// in document order. What is not the author's text in the page's language `page_lang` is left out,
// so that a page that opens with a formula, code, a callout or a figure is judged by its prose:
// maths, code and preformatted text, scripts, styles, templates and drawings, any element with a
// `dir` of its own, and any element whose `lang` names another language than `page_lang` (where
// the build marks its own words, such as a callout's "Note" or a caption's "Figure"; none when
// `page_lang` is empty). Numbers have no strong direction of their own.
std::optional<std::string> first_strong_direction_of_html(std::string_view html,
                                                          std::string_view page_lang);

// The base direction of a page in the language `page_lang` (empty when it names none) whose author
// wrote `dir: auto`: that of its title, else of its body, else "ltr": one value for the whole
// article, title and body alike, which the build writes in place of `auto`.
std::string resolve_auto_direction(std::string_view title, std::string_view body_html,
                                   std::string_view page_lang);

}  // namespace vorb::render
