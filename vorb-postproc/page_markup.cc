#include "vorb-postproc/page_markup.h"

#include <utility>

#include "vorb-postproc/attribute.h"
#include "vorb-postproc/clobbering.h"
#include "vorb-postproc/escape.h"
#include "vorb-postproc/text.h"

namespace vorb::postproc {

void track_figure_depth(html::Element& element, int& figure_depth) {
  // A figure closed with "/>" in foreign content holds nothing and has no end tag to count down.
  if (!element.can_have_content()) return;
  ++figure_depth;
  element.on_end_tag([&figure_depth](html::EndTag&) { --figure_depth; });
}

void set_image_defaults(html::Element& element, int figure_depth, std::string_view written_src,
                        IngestState& state) {
  if (!element.has_attribute("loading")) element.set_attribute("loading", "lazy");
  if (!element.has_attribute("decoding")) element.set_attribute("decoding", "async");
  if (!element.has_attribute("alt") && figure_depth == 0) {
    state.warn("image `" + shorten_for_message(written_src) + "` has no alt text");
  }
}

namespace {

// Writes `open` before the element and `close` right after its end.
void wrap_element(html::Element& element, std::string_view open, std::string_view close) {
  element.before(open);
  if (element.can_have_content()) {
    element.on_end_tag([close = std::string(close)](html::EndTag& end) { end.after(close); });
  } else {
    element.after(close);
  }
}

}  // namespace

namespace {

std::string caption_id(int number) {
  return std::string(kCaptionIdPrefix) + std::to_string(number);
}

// A box's name when nothing of the page names it: a word of the build's, in English whatever the
// page's language, hidden, under the id the box is named by.
std::string hidden_name(int number, std::string_view word) {
  return "<span id=\"" + caption_id(number) + "\" lang=\"en\" hidden>" + std::string(word) +
         "</span>";
}

}  // namespace

void wrap_table(html::Element& element, OpenTables& tables) {
  // A table whose tags an earlier handler removed (inside a select) is no table to scroll.
  if (element.removed()) return;
  const int number = ++tables.count;
  element.before("<div class=\"vorb-scroll\" tabindex=\"0\" role=\"group\" aria-labelledby=\"" +
                 caption_id(number) + "\">");
  const std::string fallback = hidden_name(number, "Table") + "</div>";
  if (!element.can_have_content()) {
    element.after(fallback);
    return;
  }
  tables.open.push_back({number, false});
  element.on_end_tag([&tables, fallback](html::EndTag& end) {
    const OpenTables::Table table = tables.open.back();
    tables.open.pop_back();
    end.after(table.named ? "</div>" : fallback);
  });
}

void name_table_by_caption(html::Element& element, OpenTables& tables) {
  if (tables.open.empty() || tables.open.back().named || element.has_attribute("id") ||
      element.removed()) {
    return;
  }
  tables.open.back().named = true;
  element.set_attribute("id", caption_id(tables.open.back().number));
}

void wrap_display_math(html::Element& element, OpenTables& tables) {
  const int number = ++tables.count;
  wrap_element(element,
               "<span class=\"vorb-math-scroll\" tabindex=\"0\" role=\"group\" "
               "aria-labelledby=\"" +
                   caption_id(number) + "\">" + hidden_name(number, "Equation"),
               "</span>");
}

void mark_code_block(html::Element& element, OpenTables& tables) {
  if (element.removed()) return;
  if (!element.has_attribute("tabindex")) element.set_attribute("tabindex", "0");
  // A name needs a role that may carry one; an author's own role or name is kept.
  if (!element.has_attribute("role") && !element.has_attribute("aria-label") &&
      !element.has_attribute("aria-labelledby")) {
    const int number = ++tables.count;
    element.before(hidden_name(number, "Code"));
    element.set_attribute("role", "group");
    element.set_attribute("aria-labelledby", caption_id(number));
  }
}

void remember_section_id(html::Element& element, std::optional<std::string>& pending_section_id) {
  pending_section_id = attribute_or_empty(element, "id");
}

void add_heading_anchor(html::Element& element, std::optional<std::string>& pending_section_id) {
  std::optional<std::string> taken = std::exchange(pending_section_id, std::nullopt);
  std::optional<std::string> id = read_attribute(element, "id");
  if (!id) id = std::move(taken);
  // An empty id names no place: an anchor to "#" would lead to the top of the page.
  // A heading whose tags an earlier handler removed (inside a select) is no heading to link to.
  if (!id || id->empty() || !element.can_have_content() || element.removed()) return;
  element.on_end_tag([anchor = "<a class=\"vorb-anchor\" href=\"#" + escape_attribute(*id) +
                               "\" aria-label=\"Link to this section\" lang=\"en\"></a>"](
                         html::EndTag& end) { end.before(anchor); });
}

}  // namespace vorb::postproc
