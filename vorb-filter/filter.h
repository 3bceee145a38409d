#pragma once

#include "vorb-filter/warnings.h"
#include <string>
#include <string_view>

namespace vorb::filter {

enum class FilterStage { Pre, Post };

// One run of the Pandoc filter over one document. A format whose first four bytes are not exactly
// "html" gives `input` back unchanged, unread. Otherwise the input is read as a Pandoc document,
// passed through the stage (pre: callouts marked; post: the project's maths set-up loaded from the
// current directory, then the post stage) and written back as Pandoc JSON with the API version it
// was read with. Problems within the document become "vorb-filter: ..." lines on `warnings`.
// Throws vorb::base::ChainedError when the input is not a Pandoc document this filter reads, so
// that no document is written and the caller fails visibly.
std::string run_filter(FilterStage stage, std::string_view format, std::string input,
                       Warnings& warnings);

}  // namespace vorb::filter
