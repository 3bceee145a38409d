#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/ingest_state.h"

// The ingest pass's handlers that add the markup the theme expects: lazy images, scrolling tables
// and display maths, and heading anchors.
namespace vorb::postproc {

// "figure": counts the open figures, so images inside one need no alt text.
void track_figure_depth(html::Element& element, int& figure_depth);

// "img": loading="lazy" and decoding="async" unless given; a warning for an image without `alt`
// outside any figure, naming the image by `written_src`, its `src` as the page wrote it (the pass
// has rewritten the attribute by now).
void set_image_defaults(html::Element& element, int figure_depth, std::string_view written_src,
                        IngestState& state);

// "table": wraps the table in <div class="vorb-scroll">.
void wrap_table(html::Element& element);

// "math[display=block]": wraps the formula in a span that scrolls sideways when the formula is
// wider than the column, and that takes focus (so the keyboard can scroll it) under the name
// "Equation". A span, since display maths stands inside paragraphs.
void wrap_display_math(html::Element& element);

// "section[id]": remembers the section's id for its first heading.
void remember_section_id(html::Element& element, std::optional<std::string>& pending_section_id);

// "h1".."h6": takes the pending section id and appends a link to the heading's own id, or to the
// taken id when it has none.
void add_heading_anchor(html::Element& element, std::optional<std::string>& pending_section_id);

}  // namespace vorb::postproc
