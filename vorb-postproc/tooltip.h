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

// The tooltip's markup: <span class="vorb-tip" role="tooltip" id="..."> with an optional head and
// the body.
std::string tooltip_markup(std::string_view id, const TipContent& content);

// Makes the element under rewrite a tooltip host (class vorb-tip-host, tabindex 0,
// aria-describedby `id`, no title) and appends the tooltip as its last child when the rewriter
// reaches its end tag. Throws html::RewriteError, ending the pass, when the host cannot have
// content; the start tag has been changed by then.
void attach_tooltip(html::Element& host, std::string_view id, const TipContent& content);

}  // namespace vorb::postproc
