#include "vorb-postproc/tooltip.h"

#include "vorb-postproc/attribute.h"
#include "vorb-postproc/escape.h"
#include "vorb-postproc/text.h"

namespace vorb::postproc {

std::string tooltip_markup(std::string_view id, const TipContent& content) {
  std::string markup =
      "<span class=\"vorb-tip\" role=\"tooltip\" id=\"" + escape_attribute(id) + "\">";
  if (content.title) {
    markup += "<span class=\"vorb-tip-head\"><span class=\"vorb-tip-title\">" +
              escape_html(*content.title) + "</span></span>";
  }
  markup += "<span class=\"vorb-tip-body\">" + content.body + "</span></span>";
  return markup;
}

void attach_tooltip(html::Element& host, std::string_view id, const TipContent& content) {
  const std::string classes = attribute_or_empty(host, "class") + " vorb-tip-host";
  host.set_attribute("class", trim_white_space(classes));
  host.set_attribute("tabindex", "0");
  host.set_attribute("aria-describedby", id);
  host.remove_attribute("title");
  host.on_end_tag([markup = tooltip_markup(id, content)](html::EndTag& end) {
    end.before(markup, html::ContentType::kHtml);
  });
}

}  // namespace vorb::postproc
