#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "html-rewriter/rewriter.h"

namespace vorb::postproc {

// What one tooltip shows.
struct TipContent {
  // HTML written into the tooltip unchanged: the caller has made it inline and safe.
  std::string body;
  // Plain text shown as the tooltip's heading.
  std::optional<std::string> title;
};

// `html` with every `math` element that has a TeX annotation and no aria-label of its own named by
// that TeX source (white space runs made one blank). A tooltip is read as the flat description of
// its host, in which a browser gives a formula as its characters one after another ("x 2" for
// x squared) followed by its annotation's text; the name replaces both with the source.
std::string name_formulas(std::string_view html);

// The tooltip's markup: <span class="vorb-tip" role="tooltip" id="..."> with an optional head and
// the body, whose formulas are named by name_formulas.
std::string tooltip_markup(std::string_view id, const TipContent& content);

// Makes the element under rewrite a tooltip host (class vorb-tip-host, tabindex 0,
// aria-describedby `id`, no title) and appends the tooltip as its last child when the rewriter
// reaches its end tag. Throws html::RewriteError, ending the pass, when the host cannot have
// content; the start tag has been changed by then.
void attach_tooltip(html::Element& host, std::string_view id, const TipContent& content);

}  // namespace vorb::postproc
