#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/ingest_state.h"

// The sanitising handlers of the ingest pass, registered first and in this order.
namespace vorb::postproc {

// The removed-element list: the selector of filter_embed_element.
inline constexpr std::string_view kEmbedSelector =
    "style, iframe, object, embed, base, link, meta, frame, frameset, applet, template, portal, "
    "title, annotation-xml, foreignObject, animate, set, animateMotion, animateTransform, discard";

// "script": removes every script but a JSON data block, with a warning.
void filter_script_element(html::Element& element, IngestState& state);

// The removed-element list: removes the element with its content and a warning (an HTML `title`
// goes silently, an SVG `title` stays), except an iframe loaded over https from one of the options'
// frame hosts, which stays sandboxed, lazy and with its address moved to the privacy-enhanced embed
// host.
void filter_embed_element(html::Element& element, IngestState& state);

// "form": removes the form's tags and keeps its fields.
void unwrap_form_element(html::Element& element);

// "select *": removes the tags of an element inside a select, other than an option, an option
// group or a rule, and keeps its content. Browsers that predate content in selects ignore those
// tags, and browsers that allow it build different things from them (a formatting element in a
// select may open again after it): without them every browser builds the same select.
void unwrap_in_select(html::Element& element);

// "*": removes event handlers, srcdoc, action, formaction, ping (a click would post to its
// addresses, the site's own included) and the island props mark, and every
// attribute of html, head and body; checks styles; sends every URL attribute through rewrite_url;
// drops ids and names that clobber (clobbering.h), the build's classes that no page
// content of a build carries (reserved.h), and the style of an element that keeps one; gives images of the build their size; protects
// links and areas that open a new browsing context with rel="noopener noreferrer". An attribute
// given twice keeps only its first occurrence, the one browsers use.
void sanitize_attributes(html::Element& element, IngestState& state);

// Document text handler: text that the rewriter read as raw text (the content of textarea, xmp,
// noscript, a kept JSON script and the like) gets every "<" written as a reference ("&lt;", or
// "\u003c" in script data), so that no parser that reads the element's text state differently (as
// older browsers do after a "</p>" inside svg or math) can find a tag there that this pass never
// saw. Text in a script is JSON, where the escape means the same; RCDATA text reads the same; in
// the other raw text elements the reader may see "&lt;" where "<" stood.
void neutralise_raw_text(html::TextChunk& chunk);

// Every occurrence of `prefix` in `text` replaced by the privacy-enhanced embed prefix; its scheme
// and host match without regard to ASCII case.
std::string replace_embed_prefix(std::string_view text, std::string_view prefix);

// One srcset candidate with its URL rewritten as a file, or none when the URL is removed.
std::optional<std::string> rewrite_srcset(std::string_view candidate, IngestState& state);

}  // namespace vorb::postproc
