#pragma once

#include <string>
#include <string_view>

#include "html-rewriter/rewriter.h"

// The names a page's own markup may not take: the build owns the `vorb-` class prefix. The theme
// styles, and its scripts find, the site's chrome and the build's own content (tooltips, terms,
// citations, scroll boxes, formula groups) by such classes; an author element wearing one would be
// laid out or taken as that part (a tooltip's fixed layer, a drawer).
namespace vorb::postproc {

// Who wrote the markup a pass reads.
enum class ClassSource {
  // A page as the renderer wrote it: the author's markup around the filter's own elements.
  kRendered,
  // A page after the build's passes (the glossary's and the citations' tooltips): what a build
  // stores and the ingest reads.
  kBuilt,
};

// Whether `name` is in the build's class space: it starts with "vorb-", in any ASCII case (class
// selectors match without regard to case in quirks mode).
bool is_reserved_class(std::string_view name);

// Whether a class of markup from `source` stays: every class outside the build's space, and the
// build's content classes that the writers of such markup put into a page (the filter's for a
// rendered page; the filter's and the passes' for a built one). Every other reserved class is the
// chrome's, or a class of a later pass, and no element of that markup may carry it.
bool keeps_class(std::string_view name, ClassSource source);

// Removes from the element's `class` every class keeps_class refuses; the attribute goes when
// none is left. Answers whether a class of the build's space stays.
bool drop_reserved_classes(html::Element& element, ClassSource source);

// A rendered page with drop_reserved_classes applied to every element, before the build's passes
// add their own: no author element keeps a class of a tooltip or of the chrome. The page comes
// back unchanged when the rewriter refuses it (the ingest then refuses it too).
std::string drop_author_classes(std::string_view html);

}  // namespace vorb::postproc
