#pragma once

#include <vector>

#include "vorb-core/glossary.h"
#include "vorb-core/manifest.h"
#include "vorb-render/markdown.h"
#include "vorb-render/nav.h"
#include "vorb-render/rendered_page.h"

namespace vorb::render {

// Every glossary entry in key order, its definition rendered to HTML (maths through `math`), its
// term defaulting to its key. Entries no page uses are shipped too.
std::vector<core::GlossaryTerm> render_manifest_glossary(const core::Glossary& glossary,
                                                         const MathToHtml& math);

// The manifest entries of the pages, in their order.
std::vector<core::PageEntry> build_page_entries(const std::vector<RenderedPage>& pages);

// What the navigation needs of each page: order, path, file and title (the path when untitled).
std::vector<NavPage> nav_page_views(const std::vector<RenderedPage>& pages);

}  // namespace vorb::render
