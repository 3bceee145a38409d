#pragma once

#include <string>
#include <string_view>

namespace vorb::postproc {

// `html` without the first element, in document order, that matches `selector` (a constant CSS
// selector of the rewriter's syntax), removed with its whole content. A page the rewriter refuses
// comes back unchanged.
std::string remove_first_element(std::string_view html, std::string_view selector);

}  // namespace vorb::postproc
