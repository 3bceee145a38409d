#include "vorb-postproc/ingest.h"

#include <optional>
#include <random>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/attribute.h"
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

// A comment text that no page can guess.
std::string end_marker() {
  static constexpr char kHex[] = "0123456789abcdef";
  // Opening the device costs more than a small page's pass; one per thread serves every call.
  thread_local std::random_device random;
  std::string marker = "vorb-ingest-end-";
  for (int i = 0; i < 4; ++i) {
    for (unsigned value = random(), j = 0; j < 8; ++j, value >>= 4) marker += kHex[value & 15];
  }
  return marker;
}

// `html` followed by a comment holding `marker`.
std::string with_end_comment(std::string_view html, std::string_view marker) {
  std::string input;
  input.reserve(html.size() + marker.size() + 7);
  input.append(html).append("<!--").append(marker).append("-->");
  return input;
}

// A page that ends inside a comment ends it with the marker's "-->", so the marker shows up inside
// a longer comment text.
bool holds_marker(const html::Comment& comment, std::string_view marker) {
  return comment.text().find(marker) != std::string_view::npos;
}

// Whether markup that follows `html` is read as markup: the rewriter reads an appended comment as
// a comment.
bool ends_where_markup_can_follow(std::string_view html) {
  const std::string marker = end_marker();
  bool seen = false;
  html::Handlers handlers;
  handlers.on_document_comment([&](html::Comment& c) { seen = seen || holds_marker(c, marker); });
  return html::rewrite(with_end_comment(html, marker), handlers).ok() && seen;
}

}  // namespace

IngestOutput ingest_page(std::string_view html, const IngestOptions& options) {
  // The page is a fragment that the site's views embed in their own markup. One that ends inside a
  // tag, an attribute value, a CDATA section or an element whose text runs to its end tag
  // (textarea, xmp, plaintext, ...) would swallow the markup that follows it there:
  // `<img src=x onerror=f()//` becomes a live image once a line break and a tag follow. A comment
  // appended to the page shows whether it ends where markup can follow. When the rewriter does not
  // read it as a comment, the output is checked the same way: the comment may have completed a tag
  // that the pass then sanitised, or gone with an unfinished element that the pass removed.
  const std::string marker = end_marker();
  bool closed = false;
  bool cut_cdata = false;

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
      // An image is named in messages by its src as the author wrote it, not as rewritten.
      .on_element("img", [&](html::Element& e) { image_src = attribute_or_empty(e, "src"); })
      .on_element("*", [&](html::Element& e) { sanitize_attributes(e, state); })
      .on_element("figure", [&](html::Element& e) { track_figure_depth(e, figure_depth); })
      .on_element("img",
                  [&](html::Element& e) { set_image_defaults(e, figure_depth, image_src, state); })
      .on_element("table", [&](html::Element& e) { wrap_table(e, tables); })
      .on_element("table > caption", [&](html::Element& e) { name_table_by_caption(e, tables); })
      .on_element("math[display=\"block\"]", [](html::Element& e) { wrap_display_math(e); })
      .on_element("section[id]",
                  [&](html::Element& e) { remember_section_id(e, pending_section_id); })
      .on_element("h1, h2, h3, h4, h5, h6",
                  [&](html::Element& e) { add_heading_anchor(e, pending_section_id); })
      .on_element(kIslandPropsSelector, [](html::Element& e) { mark_island_props(e); })
      .on_document_text([&](html::TextChunk& t) {
        // A CDATA section that runs to the end took the marker in; it is written as text, so
        // the output alone no longer shows it was unfinished.
        if (t.text_type() == html::TextType::kCDataSection &&
            t.text().find(marker) != std::string_view::npos) {
          cut_cdata = true;
        }
        neutralise_raw_text(t);
      })
      .on_text(kIslandPropsSelector,
               [&](html::TextChunk& t) { check_island_props(t, island_text, state); })
      .on_document_comment([&](html::Comment& c) {
        closed = closed || holds_marker(c, marker);
        c.remove();
      });

  html::RewriteResult result = html::rewrite(with_end_comment(html, marker), handlers);
  if (!result) throw IngestError(result.error().message());
  if (cut_cdata || (!closed && !ends_where_markup_can_follow(result.output()))) {
    throw IngestError(
        "the page ends inside unfinished markup (a tag, a CDATA section, or an element such as "
        "textarea, xmp or plaintext whose text runs to its end tag)");
  }
  return IngestOutput{std::move(result).output(), std::move(state.warnings),
                      std::move(state.assets), std::move(state.links)};
}

}  // namespace vorb::postproc
