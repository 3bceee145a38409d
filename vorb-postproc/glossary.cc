/*
 * Rewrites a page's term spans and its glossary placeholder in one rewriter pass. The list markup
 * is built before the pass and taken by the first placeholder. Tip bodies are built lazily and
 * shared by every span with the same key. Ids and anchor names of the numbered term form are
 * dropped from the page, so the tooltip ids made from the counter stay unique. A page the rewriter
 * refuses comes back unchanged.
 */
#include "vorb-postproc/glossary.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/attribute.h"
#include "vorb-postproc/clobbering.h"
#include "vorb-postproc/escape.h"
#include "vorb-postproc/fragment.h"
#include "vorb-postproc/tip_entry.h"
#include "vorb-postproc/tooltip.h"

namespace vorb::postproc {
namespace {

// Each definition is contained in a dd so its markup stays inside the list; an empty list yields a
// notice, so the placeholder is replaced even on a page without terms.
std::string glossary_list_markup(const std::vector<GlossaryTip>& list) {
  if (list.empty()) {
    return "<p class=\"vorb-glossary-empty\">This page uses no glossary terms.</p>";
  }
  std::string markup = "<dl class=\"vorb-glossary\">";
  for (const GlossaryTip& tip : list) {
    markup += "<dt id=\"term-" + escape_attribute(tip.key) + "\">" + escape_html(tip.term) +
              "</dt><dd>" + contained_fragment(tip.html, "dd") + "</dd>";
  }
  return markup + "</dl>";
}

}  // namespace

std::string apply_glossary(std::string_view html, const std::vector<GlossaryTip>& tips,
                           const std::vector<GlossaryTip>& list) {
  std::uint32_t counter = 0;
  // Optional so the first placeholder can take it, leaving nullopt to mark later ones for removal.
  std::optional<std::string> list_markup = glossary_list_markup(list);
  // Each tip's body, made once when a term first uses it.
  std::vector<std::optional<std::string>> bodies(tips.size());

  html::Handlers handlers;
  handlers
      .on_element(
          "[id], a[name]",
          [](html::Element& element) { drop_numbered_ids(element, std::array{kTermIdPrefix}); })
      .on_element("span.vorb-term[data-vorb-term]",
                  [&](html::Element& element) {
                    const std::string key = attribute_or_empty(element, "data-vorb-term");
                    // With duplicate keys the first tip wins; a key with no tip leaves the span
                    // untouched and uses no number.
                    for (std::size_t i = 0; i < tips.size(); ++i) {
                      const GlossaryTip& tip = tips[i];
                      if (tip.key != key) continue;
                      if (!bodies[i]) {
                        bodies[i] = contained_fragment(inline_block_html(tip.html), "span");
                      }
                      ++counter;
                      attach_tooltip(element, std::string(kTermIdPrefix) + std::to_string(counter),
                                     TipContent{*bodies[i], tip.term});
                      return;
                    }
                  })
      .on_element("div.vorb-glossary", [&](html::Element& element) {
        if (list_markup) {
          element.replace(*std::exchange(list_markup, std::nullopt), html::ContentType::kHtml);
        } else {
          element.remove();
        }
      });
  html::RewriteResult result = html::rewrite(html, handlers);
  if (!result) return std::string(html);
  return std::move(result).output();
}

}  // namespace vorb::postproc
