#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "html-rewriter/rewriter.h"

namespace vorb::postproc {

// The value of the element's first attribute named `name`, with its character references decoded
// as a browser decodes them: the passes judge and compare what a reader's browser will see, and the
// rewriter escapes what they write back.
std::optional<std::string> read_attribute(const html::Element& element, std::string_view name);

// read_attribute, or the empty text when the attribute is absent.
std::string attribute_or_empty(const html::Element& element, std::string_view name);

}  // namespace vorb::postproc
