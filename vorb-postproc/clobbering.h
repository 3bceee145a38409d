#pragma once

#include <span>
#include <string_view>

namespace vorb::postproc {

// Whether a page element's attribute `attribute` ("id" or "name") with the decoded `value` would
// let the page replace something that scripts read, so that the ingest drops it:
// - `document` gives the elements it names (`img`, `form`, `embed`, `object`, `iframe`, by `name`
//   and by `id`) precedence over its own properties: there a value naming a property of
//   `document`, or `__proto__`, `constructor` or `prototype`, clobbers;
// - `window` names an element by its id (and those five by their name too), but never over a real
//   property: only `vorb`, the global the site's own scripts keep, clobbers there;
// - an `id` in `site_ids`, the ids of the site's own elements and fragment targets that its views
//   write and its scripts look up, would take their place.
// Every other id stays, however it reads: the build's tooltip ids, authors' heading ids. A `name`
// on any other element (an anchor `a`, an image `map`, a form field) names nothing on `document`
// or `window` and stays too.
bool clobbers(std::string_view element, std::string_view attribute, std::string_view value,
              std::span<const std::string_view> site_ids);

// Whether the ingest drops the id `id` of a heading, or of the section that a heading opens.
bool drops_heading_id(std::string_view id, std::span<const std::string_view> site_ids);

}  // namespace vorb::postproc
