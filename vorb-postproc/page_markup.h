#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/ingest_state.h"

// The ingest pass's handlers that add the markup the theme expects: lazy images, scrolling tables,
// display maths and code blocks, and heading anchors.
namespace vorb::postproc {

// "figure": counts the open figures, so images inside one need no alt text.
void track_figure_depth(html::Element& element, int& figure_depth);

// "img": loading="lazy" and decoding="async" unless given; a warning for an image without `alt`
// outside any figure, naming the image by `written_src`, its `src` as the page wrote it (the pass
// has rewritten the attribute by now).
void set_image_defaults(html::Element& element, int figure_depth, std::string_view written_src,
                        IngestState& state);

// The tables of one pass whose end tag has not yet come, innermost last, for naming their scroll
// boxes by their captions, and the count of the pass's named boxes (tables, display formulas and
// code blocks), which numbers their names' ids.
struct OpenTables {
  struct Table {
    int number;
    bool named;  // its caption has taken the name's id
  };
  int count = 0;
  std::vector<Table> open;
};

// "table": wraps the table in a scroll box that takes focus (so the keyboard can scroll a table
// wider than the column) and is named by the table's caption:
// <div class="vorb-scroll" tabindex="0" role="group" aria-labelledby="vorb-caption-N">, N counting
// the page's tables from 1. A table whose caption does not take that id (it has none, or its
// caption has an id of its own) gets a hidden "Table" of that id after it, so the name always
// resolves. A table whose tags an earlier handler removed gets nothing. The build's own names
// (here and below) are hidden English words, <span id="vorb-caption-N" lang="en" hidden>, so that
// in a page in another language they are still read as English; N counts the page's named boxes.
void wrap_table(html::Element& element, OpenTables& tables);

// "table > caption": gives the first caption of the innermost open table the id its scroll box is
// named by, unless the caption has an id already.
void name_table_by_caption(html::Element& element, OpenTables& tables);

// "math[display=block]": wraps the formula in a span that scrolls sideways when the formula is
// wider than the column, and that takes focus (so the keyboard can scroll it) under the name
// "Equation", the span's first child. A span, since display maths stands inside paragraphs.
void wrap_display_math(html::Element& element, OpenTables& tables);

// "pre": makes a code block, which scrolls sideways when a line is wider than the column, a box
// that takes focus (so the keyboard can scroll it) under the name "Code": tabindex="0" role="group"
// aria-labelledby="vorb-caption-N", the hidden name just before it. An author's own tabindex is
// kept, and so are an author's role and name, in place of the role and the name. A block whose
// tags an earlier handler removed gets nothing.
void mark_code_block(html::Element& element, OpenTables& tables);

// "section[id]": remembers the section's id for its first heading.
void remember_section_id(html::Element& element, std::optional<std::string>& pending_section_id);

// "h1".."h6": takes the pending section id and appends a link to the heading's own id, or to the
// taken id when it has none (not to a heading whose tags an earlier handler removed).
void add_heading_anchor(html::Element& element, std::optional<std::string>& pending_section_id);

}  // namespace vorb::postproc
