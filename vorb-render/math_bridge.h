#pragma once

#include "vorb-core/math.h"
#include "vorb-render/markdown.h"

namespace vorb::render {

// Converts each formula as the filter's maths layer does for Markdown texts, with the build's
// macros and preamble; a formula the converter refuses gives none.
MathToHtml math_converter_for(const core::MathSetup& setup);

}  // namespace vorb::render
