/*
 * Removes the first element that matches a selector, in one rewriter pass, and returns the input
 * as it was when the rewriter refuses the page.
 */
#include "vorb-postproc/first_element.h"

#include "html-rewriter/rewriter.h"

namespace vorb::postproc {

std::string remove_first_element(std::string_view html, std::string_view selector) {
  bool removed = false;
  html::Handlers handlers;
  handlers.on_element(selector, [&removed](html::Element& element) {
    // Later matches are left in place, with their content.
    if (removed) return;
    element.remove();
    removed = true;
  });
  html::RewriteResult result = html::rewrite(html, handlers);
  if (!result) return std::string(html);
  return std::move(result).output();
}

}  // namespace vorb::postproc
