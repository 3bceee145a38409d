#include "vorb-postproc/ingest.h"

#include <optional>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/attribute.h"
#include "vorb-postproc/fragment.h"
#include "vorb-postproc/island.h"
#include "vorb-postproc/page_markup.h"
#include "vorb-postproc/sanitize.h"

namespace vorb::postproc {

IngestError::IngestError(std::string detail)
    : base::ChainedError(base::ChainedError(detail).context("could not post-process page")),
      detail_(std::move(detail)) {}

std::string IngestError::debug() const {
  std::string out = "IngestError(\"";
  for (char c : detail_) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

namespace {

// A page that ends inside a comment ends it with the marker's "-->", so the marker shows up inside
// a longer comment text.
bool holds_marker(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

}  // namespace

IngestOutput ingest_page(std::string_view html, const IngestOptions& options) {
  // The page is a fragment that the site's views write inside the article's body `div`, and the
  // pass reads it so: its output is balanced (html::Settings::balanced_in), so that no end tag of
  // the page closes the article and nothing the page leaves open takes in what the views write
  // after it. A page that ends inside a tag, an attribute value, a CDATA section or an element
  // whose text runs to its end tag (textarea, xmp, plaintext, ...) would swallow that markup all
  // the same: `<img src=x onerror=f()//` becomes a live image once a line break and a tag follow.
  // A comment appended to the page shows whether it ends where markup can follow. When the
  // rewriter does not read it as a comment, the output is checked the same way: the comment may
  // have completed a tag that the pass then sanitised, or gone with an unfinished element that the
  // pass removed; when it is read as the text of an element, the page is refused, although the
  // end tags that balance the output would close that element.
  const std::string marker = end_marker();
  bool closed = false;
  bool cut_text = false;

  IngestState state(options);
  int figure_depth = 0;
  std::optional<std::string> pending_section_id;
  OpenTables tables;
  std::string island_text;
  std::string image_src;  // of the img element the handlers are at

  html::Handlers handlers;
  handlers.on_element("script", [&](html::Element& e) { filter_script_element(e, state); })
      .on_element(kEmbedSelector, [&](html::Element& e) { filter_embed_element(e, state); })
      .on_element("form", [](html::Element& e) { unwrap_form_element(e); })
      .on_element("select *", [](html::Element& e) { unwrap_in_select(e); })
      // An image is named in messages by its src as the author wrote it, not as rewritten.
      .on_element("img", [&](html::Element& e) { image_src = attribute_or_empty(e, "src"); })
      .on_element("*", [&](html::Element& e) { sanitize_attributes(e, state); })
      .on_element("figure", [&](html::Element& e) { track_figure_depth(e, figure_depth); })
      .on_element("img",
                  [&](html::Element& e) { set_image_defaults(e, figure_depth, image_src, state); })
      .on_element("table", [&](html::Element& e) { wrap_table(e, tables); })
      .on_element("table > caption", [&](html::Element& e) { name_table_by_caption(e, tables); })
      .on_element("math[display=\"block\"]",
                  [&](html::Element& e) { wrap_display_math(e, tables); })
      .on_element("pre", [&](html::Element& e) { mark_code_block(e, tables); })
      .on_element("section[id]",
                  [&](html::Element& e) { remember_section_id(e, pending_section_id); })
      .on_element("h1, h2, h3, h4, h5, h6",
                  [&](html::Element& e) { add_heading_anchor(e, pending_section_id); })
      .on_element(kIslandPropsSelector, [](html::Element& e) { mark_island_props(e); })
      .on_document_text([&](html::TextChunk& t) {
        // A CDATA section or a text element that runs to the end took the marker in; the output
        // alone no longer shows it was unfinished (the section is written as text, the element
        // gets its end tag).
        if (t.text_type() != html::TextType::kData && holds_marker(t.text(), marker)) {
          cut_text = true;
        }
        neutralise_raw_text(t);
      })
      .on_text(kIslandPropsSelector,
               [&](html::TextChunk& t) { check_island_props(t, island_text, state); })
      .on_document_comment([&](html::Comment& c) {
        closed = closed || holds_marker(c.text(), marker);
        c.remove();
      });

  html::Settings settings;
  settings.balanced_in = "div";
  html::RewriteResult result = html::rewrite(with_end_comment(html, marker), handlers, settings);
  if (!result) throw IngestError(result.error().message());
  if (cut_text || (!closed && !ends_where_markup_can_follow(result.output()))) {
    throw IngestError(
        "the page ends inside unfinished markup (a tag, a CDATA section, or an element such as "
        "textarea, xmp or plaintext whose text runs to its end tag)");
  }
  return IngestOutput{std::move(result).output(), std::move(state.warnings),
                      std::move(state.assets), std::move(state.links)};
}

}  // namespace vorb::postproc
