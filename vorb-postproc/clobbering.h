#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorb::postproc {

// Whether a page element's attribute `attribute` ("id" or "name") with the decoded `value` would
// let the page replace something that scripts read, or stand in for the site's own elements, so
// that the ingest drops it:
// - `document` gives the elements it names (`img`, `form`, `embed`, `object`, `iframe`, by `name`
//   and by `id`) precedence over its own properties: there a value naming a property of
//   `document`, or `__proto__`, `constructor` or `prototype`, clobbers;
// - `window` names an element by its id (and those five by their name too), but never over a real
//   property: only `vorb`, the global the site's own scripts keep, clobbers there;
// - an `id`, or the `name` of an anchor `a` (which a fragment finds when no id has it), in
//   `site_ids`, the ids of the site's own elements and fragment targets that its views write and
//   its scripts look up, would take their place;
// - an `id` that is the page record's (`vorb-page`) is the build's, on any element.
// Every other id stays, however it reads: the build's tooltip ids, authors' heading ids. A `name`
// on any other element (an image `map`, a form field) names nothing on `document` or `window` and
// stays too.
bool clobbers(std::string_view element, std::string_view attribute, std::string_view value,
              std::span<const std::string_view> site_ids);

// The attributes whose value is an id or a list of ids of elements on the page: a label's control,
// a field's form or list, a cell's headers, the ARIA relations, an anchor-positioned element's
// anchor.
inline constexpr std::string_view kIdReferenceAttributes[] = {"for",
                                                              "form",
                                                              "list",
                                                              "headers",
                                                              "anchor",
                                                              "aria-controls",
                                                              "aria-describedby",
                                                              "aria-labelledby",
                                                              "aria-owns",
                                                              "aria-activedescendant",
                                                              "aria-details",
                                                              "aria-errormessage",
                                                              "aria-flowto"};

// The first of the ids in `value` (split at ASCII white space) that is in `site_ids`, if any: an
// attribute holding it lets the page act on, or borrow the name of, an element of the site's own
// (a label for the drawer's checkbox opens the drawer).
std::optional<std::string_view> referenced_site_id(std::string_view value,
                                                   std::span<const std::string_view> site_ids);

// The site id that a link's URL `url`, as the ingest writes it, makes the browser's target when
// followed: its fragment, percent-decoded, when the URL has no scheme (a link within the site) and
// that fragment is in `site_ids`. Following a link to `#vorb-toc` opens the contents drawer.
std::optional<std::string> linked_site_id(std::string_view url,
                                          std::span<const std::string_view> site_ids);

// The prefixes of the ids that the build numbers on a page, each followed by a decimal number:
// glossary tooltips, citation tooltips and the captions that name table scroll boxes.
inline constexpr std::string_view kTermIdPrefix = "vorb-term-";
inline constexpr std::string_view kCiteIdPrefix = "vorb-cite-";
inline constexpr std::string_view kCaptionIdPrefix = "vorb-caption-";

// Whether `value` is `prefix` followed by one or more ASCII digits.
bool is_numbered_id(std::string_view value, std::string_view prefix);

// Whether `value` has the form of an id the build numbers (any of the three prefixes). The pass
// that numbers one kind drops page ids and anchor names of that form, so that each of its ids
// names its own element whatever the page wrote.
bool is_generated_id(std::string_view value);

// Whether the build drops the id `id` of a heading, or of the section that a heading opens: a
// clobbering id, or one of the form of a generated id.
bool drops_heading_id(std::string_view id, std::span<const std::string_view> site_ids);

}  // namespace vorb::postproc
