#include "vorb-postproc/ingest.h"

#include <optional>

#include "html-rewriter/rewriter.h"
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

IngestOutput ingest_page(std::string_view html, const IngestOptions& options) {
  IngestState state(options);
  int figure_depth = 0;
  std::optional<std::string> pending_section_id;
  std::string island_text;

  html::Handlers handlers;
  handlers.on_element("script", [&](html::Element& e) { filter_script_element(e, state); })
      .on_element(kEmbedSelector, [&](html::Element& e) { filter_embed_element(e, state); })
      .on_element("form", [](html::Element& e) { unwrap_form_element(e); })
      .on_element("*", [&](html::Element& e) { sanitize_attributes(e, state); })
      .on_element("figure", [&](html::Element& e) { track_figure_depth(e, figure_depth); })
      .on_element("img", [&](html::Element& e) { set_image_defaults(e, figure_depth, state); })
      .on_element("table", [](html::Element& e) { wrap_table(e); })
      .on_element("section[id]",
                  [&](html::Element& e) { remember_section_id(e, pending_section_id); })
      .on_element("h1, h2, h3, h4, h5, h6",
                  [&](html::Element& e) { add_heading_anchor(e, pending_section_id); })
      .on_document_text([](html::TextChunk& t) { neutralise_raw_text(t); })
      .on_text(".vorb-island > script[type=\"application/json\"]",
               [&](html::TextChunk& t) { check_island_props(t, island_text, state); })
      .on_document_comment([](html::Comment& c) { c.remove(); });

  html::RewriteResult result = html::rewrite(html, handlers);
  if (!result) throw IngestError(result.error().message());
  return IngestOutput{std::move(result).output(), std::move(state.warnings),
                      std::move(state.assets), std::move(state.links)};
}

}  // namespace vorb::postproc
