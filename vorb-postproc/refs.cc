#include "vorb-postproc/refs.h"

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/attribute.h"

namespace vorb::postproc {
namespace {

// The fallback for a page the rewriter refuses: no reference may reach the reader unresolved, so
// every double-quoted data-vorb-ref attribute is cut out of the text.
std::string strip_ref_attributes(std::string_view html) {
  constexpr std::string_view kAttribute = "data-vorb-ref=\"";
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = html.find(kAttribute, pos);
    if (hit == std::string_view::npos) break;
    out.append(html.substr(pos, hit - pos));
    const std::size_t close = html.find('"', hit + kAttribute.size());
    if (close == std::string_view::npos) return out;
    pos = close + 1;
  }
  out.append(html.substr(pos));
  return out;
}

}  // namespace

std::string resolve_refs(std::string_view html, const RefResolver& resolver) {
  html::Handlers handlers;
  handlers.on_element("span.vorb-ref[data-vorb-ref]", [&resolver](html::Element& element) {
    const std::string reference = attribute_or_empty(element, "data-vorb-ref");
    element.remove_attribute("data-vorb-ref");
    if (std::optional<RefTarget> target = resolver(reference)) {
      // A span's `name` means nothing; an anchor's names a fragment target, which the ingest
      // judged on the span and no longer judges here.
      element.remove_attribute("name");
      element.set_tag_name("a");
      element.set_attribute("href", target->href);
      element.set_attribute("title", target->title);
    } else {
      element.set_attribute("class", "vorb-ref vorb-ref-restricted");
    }
  });
  // A span made a link is a formatting element, which browsers reopen after an end tag that
  // closes it early: the output is balanced again, so that no link reaches past the page.
  html::Settings settings;
  settings.balanced_in = "div";
  html::RewriteResult result = html::rewrite(html, handlers, settings);
  if (!result) return strip_ref_attributes(html);
  return std::move(result).output();
}

}  // namespace vorb::postproc
