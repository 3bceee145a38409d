#include "vorb-postproc/glossary.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/attribute.h"
#include "vorb-postproc/escape.h"
#include "vorb-postproc/tip_entry.h"
#include "vorb-postproc/tooltip.h"

namespace vorb::postproc {
namespace {

std::string glossary_list_markup(const std::vector<GlossaryTip>& list) {
  if (list.empty()) {
    return "<p class=\"vorb-glossary-empty\">This page uses no glossary terms.</p>";
  }
  std::string markup = "<dl class=\"vorb-glossary\">";
  for (const GlossaryTip& tip : list) {
    markup += "<dt id=\"term-" + escape_attribute(tip.key) + "\">" + escape_html(tip.term) +
              "</dt><dd>" + tip.html + "</dd>";
  }
  return markup + "</dl>";
}

}  // namespace

std::string apply_glossary(std::string_view html, const std::vector<GlossaryTip>& tips,
                           const std::vector<GlossaryTip>& list) {
  std::uint32_t counter = 0;
  std::optional<std::string> list_markup = glossary_list_markup(list);

  html::Handlers handlers;
  handlers
      .on_element("span.vorb-term[data-vorb-term]",
                  [&](html::Element& element) {
                    const std::string key = attribute_or_empty(element, "data-vorb-term");
                    for (const GlossaryTip& tip : tips) {
                      if (tip.key != key) continue;
                      ++counter;
                      attach_tooltip(element, "vorb-term-" + std::to_string(counter),
                                     TipContent{inline_block_html(tip.html), tip.term});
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
