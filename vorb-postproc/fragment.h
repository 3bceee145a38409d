#pragma once

#include <span>
#include <string>
#include <string_view>

#include "html-rewriter/rewriter.h"

// Pieces of markup that the passes put into a page, and the ids they number there.
namespace vorb::postproc {

// Removes the element's `id`, and an anchor's `name`, when its decoded value is one of `prefixes`
// followed by a number (clobbering.h): a pass that numbers ids of that form runs this on each
// element of its page, so that each id it writes names its own element.
void drop_numbered_ids(html::Element& element, std::span<const std::string_view> prefixes);

// A comment text that no page can guess ("vorb-ingest-end-" and 32 random hexadecimal digits):
// appended to a page as a comment, it shows where the rewriter reads the page's end.
std::string end_marker();

// `html` followed by a comment holding `marker`.
std::string with_end_comment(std::string_view html, std::string_view marker);

// Whether markup written right after `html` is read as markup: `html` does not end inside a tag,
// a comment, a CDATA section, or an element whose text runs to its end tag (textarea, xmp,
// plaintext, ...).
bool ends_where_markup_can_follow(std::string_view html);

// `html`, markup that a pass puts inside an element named `context` of a page (a glossary
// definition in a tooltip or in the glossary list, a bibliography entry in a tooltip), made to
// stay there: balanced as it reads on its own in such an element (html::Settings::balanced_in),
// so that it neither closes the elements around it nor leaves its own open; without comments;
// without ids or anchor names of the form of the build's numbered ids, which the page would then
// hold twice; and without the build's classes, as an author's page (drop_author_classes). Markup
// that the rewriter refuses, or that ends where markup cannot follow, comes back as text.
std::string contained_fragment(std::string_view html, std::string_view context);

}  // namespace vorb::postproc
