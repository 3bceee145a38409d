#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorb::render {

// The direction of the first character with a strong direction (Unicode's bidi classes L, R and
// AL) in `text`: "ltr" or "rtl"; none when it holds none. Ill-formed bytes are skipped.
std::optional<std::string> first_strong_direction(std::string_view text);

// The same for the text of the HTML fragment `html` (a page's body as the build writes it), read
// in document order. What runs left to right whatever the page's direction is left out, so that a
// page that opens with a formula or code is judged by its prose: maths, code and preformatted
// text, scripts, styles, templates and drawings, and any element with a `dir` of its own.
std::optional<std::string> first_strong_direction_of_html(std::string_view html);

// The base direction of a page whose author wrote `dir: auto`: that of its title, else of its
// body, else "ltr": one value for the whole article, title and body alike, which the build writes
// in place of `auto`.
std::string resolve_auto_direction(std::string_view title, std::string_view body_html);

}  // namespace vorb::render
