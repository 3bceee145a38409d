#pragma once

#include <string_view>

namespace vorb::postproc {

// Whether an attribute `attribute` ("id" or "name") with the decoded `value` on the element
// `element` would let the page replace an object that scripts read: `document` gives its named
// elements (a `name` on any of several elements, an `id` on some) precedence over its own
// properties, so such an attribute naming a property of `document`, or `__proto__`, `constructor`
// or `prototype`, is refused wherever it stands. `window` never hides a real property behind an
// element, so any other `id` or `name` is refused only when it names a global the site's own
// scripts read (`vorb`) or uses the site's reserved prefix "vorb-" (the chrome's ids and fragment
// targets; the build's tooltip ids "vorb-term-N" and "vorb-cite-N" stay). Headings and sections
// keep their ids.
bool clobbers(std::string_view element, std::string_view attribute, std::string_view value);

}  // namespace vorb::postproc
