#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorb-core/page.h"

namespace vorb::render {

// Reads one rendered HTML file: finds and reads the page record that carries `record_key` (the
// render's key, core::page_record_open; the last such element, the one the filter appended),
// removes it, cuts the text to the body's content, drops the article wrapper and makes
// "-caption-<uuid>" ids stable. None when the file holds no readable record with that key (it is
// then not a page of this render, whatever records it holds). Any other record element stays in
// the body as it is.
std::optional<std::pair<std::string, core::PageInfo>> parse_rendered_page(
    std::string_view html, std::string_view record_key);

// The body steps of parse_rendered_page on HTML whose record is already removed.
std::string cut_page_body(std::string_view html);

// Removes the 36-character UUID after every "-caption-", wherever it stands.
std::string stabilize_caption_ids(std::string_view text);

// The page fragment as the build writes it: a page in a language of its own, or with a direction
// of its own, is wrapped in one `div` that carries `lang` and `dir`, so that whoever serves the
// fragment shows its text in that language and direction (the manifest has no member for them).
// An empty body, or a page with neither, is returned as it is.
std::string with_page_language(std::string body, const core::PageInfo& page);

}  // namespace vorb::render
