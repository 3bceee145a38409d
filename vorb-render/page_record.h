#pragma once

#include <optional>
#include <string_view>

#include "vorb-core/page.h"

namespace vorb::render {

// Reads the page record the filter embedded in a rendered page: one JSON object with nothing but
// white space around it. Strict about types (a key given twice, a wrong type, a null list, an
// unknown tier or a level outside 0..255 fail) and lenient about additions (unknown keys are
// skipped, except inside `access` and `access.grants`). None on any failure: the page is then not
// a page.
std::optional<core::PageInfo> read_page_record(std::string_view json);

}  // namespace vorb::render
