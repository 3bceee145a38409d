#pragma once

#include <string>
#include <string_view>

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// Reads a Pandoc JSON document. The "pandoc-api-version" must be an array of at least two
// non-negative integers, the first 1 and the second 20 or greater; API 1.20 documents carry the
// simple table model, later ones the full one. Throws vorb::base::ChainedError naming the problem
// when the text is not JSON, not a Pandoc document, of another API version, or holds an element
// that the model does not know or of the wrong shape.
Document read_pandoc_json(std::string_view text);

// Writes `document` as compact Pandoc JSON with the API version it carries. Never fails.
// `expected_size` (the size of the text the document was read from, when known) is reserved up
// front, so the text is not copied as it grows.
std::string write_pandoc_json(const Document& document, size_t expected_size = 0);

}  // namespace vorb::filter
