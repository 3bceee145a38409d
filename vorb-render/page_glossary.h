#pragma once

#include <vector>

#include "vorb-core/diagnostic.h"
#include "vorb-core/glossary.h"
#include "vorb-render/markdown.h"
#include "vorb-render/rendered_page.h"

namespace vorb::render {

// Connects one page to the project's glossary: each term the page records is looked up; found ones
// get a tooltip with their rendered definition and fill the page's glossary section, missing ones
// draw a warning at the page's source. The page's terms become the glossary keys found (and the
// page's own texts for the rest), sorted without repeats. Pages without terms and without a
// glossary section are left alone.
void build_page_glossary(const core::Glossary& glossary, const MathToHtml& math, RenderedPage& page,
                         std::vector<core::Diagnostic>& diagnostics);

}  // namespace vorb::render
