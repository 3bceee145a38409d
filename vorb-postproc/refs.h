#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorb::postproc {

// The link for a resolved cross-project reference.
struct RefTarget {
  std::string href;
  std::string title;  // may be empty
};

// Turns a reference text ("project/page#fragment") into its link, or into nothing when the reader
// may not see the target or it is unknown. Called once per reference, in document order.
using RefResolver = std::function<std::optional<RefTarget>(std::string_view reference)>;

// Every <span class="vorb-ref" data-vorb-ref="..."> of the page becomes a link (an `a` with the
// target's href and title) or, when the resolver answers nothing, a span of class
// "vorb-ref vorb-ref-restricted"; either way it loses data-vorb-ref and keeps its content. The page
// is read as the content of the article's body `div` and comes out balanced there
// (html::Settings::balanced_in), as the ingest pass writes it. Never
// fails: when the rewriter refuses the page, every double-quoted data-vorb-ref attribute is cut out
// of the text instead, without asking the resolver.
std::string resolve_refs(std::string_view html, const RefResolver& resolver);

}  // namespace vorb::postproc
