/*
 * Builds the tooltip span that is placed inside a host element, and prepares the host for it.
 * attach_tooltip rewrites the host's start tag and registers an end-tag handler that inserts
 * tooltip_markup's output just before the end tag. tooltip_markup escapes the id and title and
 * passes the body through name_formulas, which labels each MathML formula with its TeX source
 * using two rewriter passes over the body.
 */
#include "vorb-postproc/tooltip.h"

#include <vector>

#include "html-rewriter/char_ref.h"
#include "vorb-postproc/attribute.h"
#include "vorb-postproc/escape.h"
#include "vorb-postproc/text.h"

namespace vorb::postproc {

std::string name_formulas(std::string_view html) {
  // A body without "<math" skips both passes and comes back as a copy.
  if (html.find("<math") == std::string_view::npos) return std::string(html);
  constexpr std::string_view kTex = "math annotation[encoding=\"application/x-tex\"]";
  // A streaming pass meets the annotation after the math start tag: one pass reads the sources of
  // the formulas in order, a second names them.
  std::vector<std::optional<std::string>> sources;
  // True only while inside the annotation that opened the current slot, so the text of later TeX
  // annotations of the same formula is ignored.
  bool reading = false;
  html::Handlers read;
  read.on_element("math", [&](html::Element&) { sources.emplace_back(); })
      .on_element(kTex,
                  [&](html::Element&) {
                    // The first TeX annotation of a formula is its source.
                    reading = !sources.empty() && !sources.back();
                    if (reading) sources.back().emplace();
                  })
      .on_text(kTex, [&](html::TextChunk& t) {
        // Text may arrive in several chunks; each is decoded as data and appended, so "a &lt; b"
        // is stored as "a < b".
        if (reading) *sources.back() += html::decode_text(t.text(), html::TextContext::kData);
      });
  // If the reading pass fails, the body is returned unnamed rather than labelled from partial
  // sources.
  if (!html::rewrite(html, read).ok()) return std::string(html);

  // Both passes meet the math elements in the same order, so the at-th element of this pass owns
  // sources[at].
  std::size_t at = 0;
  html::Handlers name;
  name.on_element("math", [&](html::Element& e) {
    if (at >= sources.size()) return;
    const std::optional<std::string>& source = sources[at++];
    if (!source || e.has_attribute("aria-label")) return;
    std::string label;
    // Runs of white space become one blank: "a &lt; b\n  &amp; c" gives the label "a < b & c".
    for (std::string_view word : base::split_white_space(*source)) {
      if (!label.empty()) label += ' ';
      label += word;
    }
    // A source of only white space yields an empty label and no attribute.
    if (!label.empty()) e.set_attribute("aria-label", label);
  });
  html::RewriteResult named = html::rewrite(html, name);
  return named ? std::move(named).output() : std::string(html);
}

std::string tooltip_markup(std::string_view id, const TipContent& content) {
  std::string markup =
      "<span class=\"vorb-tip\" role=\"tooltip\" id=\"" + escape_attribute(id) + "\">";
  if (content.title) {
    markup += "<span class=\"vorb-tip-head\"><span class=\"vorb-tip-title\">" +
              escape_html(*content.title) + "</span></span>";
  }
  markup += "<span class=\"vorb-tip-body\">" + name_formulas(content.body) + "</span></span>";
  return markup;
}

void attach_tooltip(html::Element& host, std::string_view id, const TipContent& content) {
  const std::string classes = attribute_or_empty(host, "class") + " vorb-tip-host";
  host.set_attribute("class", trim_white_space(classes));
  host.set_attribute("tabindex", "0");
  host.set_attribute("aria-describedby", id);
  host.remove_attribute("title");
  // The markup is built now and moved into the handler, so the handler does not depend on id or
  // content after this call returns.
  host.on_end_tag([markup = tooltip_markup(id, content)](html::EndTag& end) {
    end.before(markup, html::ContentType::kHtml);
  });
}

}  // namespace vorb::postproc
