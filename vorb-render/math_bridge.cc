/*
 * Adapts the filter's LaTeX-to-MathML conversion to the Markdown renderer's MathToHtml callback.
 */
#include "vorb-render/math_bridge.h"

#include "vorb-filter/math.h"

namespace vorb::render {

// The lambda captures setup by reference, so setup must outlive every call made through it.
MathToHtml math_converter_for(const core::MathSetup& setup) {
  return [&setup](std::string_view tex, bool display) -> std::optional<std::string> {
    return filter::latex_to_mathml(tex, display ? filter::Display::kBlock : filter::Display::kInline,
                                   setup)
        .mathml;
  };
}

}  // namespace vorb::render
