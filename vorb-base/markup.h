#pragma once

#include <string>
#include <string_view>

namespace vorb::base {

// Whether quotation marks are written "&quot;" too.
enum class Quotes { Keep, Escape };

// Appends `text` with "&", "<" and ">" written "&amp;", "&lt;" and "&gt;" (and '"' as "&quot;"
// unless `quotes` is Keep): safe as element content, and with quotes escaped inside a
// double-quoted attribute value, in HTML and XML alike.
void append_escaped_markup(std::string& out, std::string_view text, Quotes quotes = Quotes::Escape);
std::string escape_markup(std::string_view text, Quotes quotes = Quotes::Escape);

}  // namespace vorb::base
