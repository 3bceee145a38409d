/*
 * Decides which author ids, anchor names, id references and link fragments would collide with what
 * the browser or the site's own scripts rely on. clobbers combines three checks: a sorted table of
 * document properties for the five elements document names, the reserved vorb and page-record
 * values, and the caller's list of site ids. referenced_site_id and linked_site_id find site ids
 * inside id lists and link URLs. The numbered-id helpers recognize the build's generated ids, and
 * drops_heading_id applies clobbers and those forms to heading ids.
 */
#include "vorb-postproc/clobbering.h"

#include <algorithm>
#include <iterator>

#include "vorb-core/page.h"
#include "vorb-postproc/url_target.h"

namespace vorb::postproc {
namespace {

// The properties of `document` in a current browser (its own, and those of every prototype up to
// Object's), with `prototype`. Sorted bytewise.
constexpr std::string_view kDocumentProperties[] = {
    "ATTRIBUTE_NODE", "CDATA_SECTION_NODE", "COMMENT_NODE", "DOCUMENT_FRAGMENT_NODE",
    "DOCUMENT_NODE", "DOCUMENT_POSITION_CONTAINED_BY", "DOCUMENT_POSITION_CONTAINS",
    "DOCUMENT_POSITION_DISCONNECTED", "DOCUMENT_POSITION_FOLLOWING",
    "DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC", "DOCUMENT_POSITION_PRECEDING",
    "DOCUMENT_TYPE_NODE", "ELEMENT_NODE", "ENTITY_NODE", "ENTITY_REFERENCE_NODE", "NOTATION_NODE",
    "PROCESSING_INSTRUCTION_NODE", "TEXT_NODE", "URL", "__defineGetter__", "__defineSetter__",
    "__lookupGetter__", "__lookupSetter__", "__proto__", "activeElement", "activeViewTransition",
    "addEventListener", "adoptNode", "adoptedStyleSheets", "alinkColor", "all", "anchors", "append",
    "appendChild", "applets", "ariaNotify", "baseURI", "bgColor", "body", "browsingTopics",
    "captureEvents", "caretPositionFromPoint", "caretRangeFromPoint", "characterSet", "charset",
    "childElementCount", "childNodes", "children", "clear", "cloneNode", "close",
    "compareDocumentPosition", "compatMode", "constructor", "contains", "contentType", "cookie",
    "createAttribute", "createAttributeNS", "createCDATASection", "createComment",
    "createDocumentFragment", "createElement", "createElementNS", "createEvent", "createExpression",
    "createNSResolver", "createNodeIterator", "createProcessingInstruction", "createRange",
    "createTextNode", "createTreeWalker", "currentScript", "customElementRegistry", "defaultView",
    "designMode", "dir", "dispatchEvent", "doctype", "documentElement", "documentURI", "domain",
    "elementFromPoint", "elementsFromPoint", "embeds", "evaluate", "execCommand", "exitFullscreen",
    "exitPictureInPicture", "exitPointerLock", "featurePolicy", "fgColor", "firstChild",
    "firstElementChild", "fonts", "forms", "fragmentDirective", "fullscreen", "fullscreenElement",
    "fullscreenEnabled", "getAnimations", "getElementById", "getElementsByClassName",
    "getElementsByName", "getElementsByTagName", "getElementsByTagNameNS", "getRootNode",
    "getSelection", "hasChildNodes", "hasFocus", "hasOwnProperty", "hasPrivateToken",
    "hasRedemptionRecord", "hasStorageAccess", "hasUnpartitionedCookieAccess", "head", "hidden",
    "images", "implementation", "importNode", "inputEncoding", "insertBefore", "isConnected",
    "isDefaultNamespace", "isEqualNode", "isPrototypeOf", "isSameNode", "lastChild",
    "lastElementChild", "lastModified", "linkColor", "links", "location", "lookupNamespaceURI",
    "lookupPrefix", "moveBefore", "nextSibling", "nodeName", "nodeType", "nodeValue", "normalize",
    "onabort", "onanimationcancel", "onanimationend", "onanimationiteration", "onanimationstart",
    "onauxclick", "onbeforecopy", "onbeforecut", "onbeforeinput", "onbeforematch", "onbeforepaste",
    "onbeforetoggle", "onbeforexrselect", "onblur", "oncancel", "oncanplay", "oncanplaythrough",
    "onchange", "onclick", "onclose", "oncommand", "oncontentvisibilityautostatechange",
    "oncontextlost", "oncontextmenu", "oncontextrestored", "oncopy", "oncuechange", "oncut",
    "ondblclick", "ondrag", "ondragend", "ondragenter", "ondragleave", "ondragover", "ondragstart",
    "ondrop", "ondurationchange", "onemptied", "onended", "onerror", "onfocus", "onformdata",
    "onfreeze", "onfullscreenchange", "onfullscreenerror", "ongotpointercapture", "oninput",
    "oninvalid", "onkeydown", "onkeypress", "onkeyup", "onload", "onloadeddata", "onloadedmetadata",
    "onloadstart", "onlostpointercapture", "onmousedown", "onmouseenter", "onmouseleave",
    "onmousemove", "onmouseout", "onmouseover", "onmouseup", "onmousewheel", "onpaste", "onpause",
    "onplay", "onplaying", "onpointercancel", "onpointerdown", "onpointerenter", "onpointerleave",
    "onpointerlockchange", "onpointerlockerror", "onpointermove", "onpointerout", "onpointerover",
    "onpointerrawupdate", "onpointerup", "onprerenderingchange", "onprogress", "onratechange",
    "onreadystatechange", "onreset", "onresize", "onresume", "onscroll", "onscrollend",
    "onscrollsnapchange", "onscrollsnapchanging", "onsearch", "onsecuritypolicyviolation",
    "onseeked", "onseeking", "onselect", "onselectionchange", "onselectstart", "onslotchange",
    "onstalled", "onsubmit", "onsuspend", "ontimeupdate", "ontoggle", "ontransitioncancel",
    "ontransitionend", "ontransitionrun", "ontransitionstart", "onvisibilitychange",
    "onvolumechange", "onwaiting", "onwebkitanimationend", "onwebkitanimationiteration",
    "onwebkitanimationstart", "onwebkitfullscreenchange", "onwebkitfullscreenerror",
    "onwebkittransitionend", "onwheel", "open", "ownerDocument", "parentElement", "parentNode",
    "pictureInPictureElement", "pictureInPictureEnabled", "plugins", "pointerLockElement",
    "prepend", "prerendering", "previousSibling", "propertyIsEnumerable", "prototype",
    "queryCommandEnabled", "queryCommandIndeterm", "queryCommandState", "queryCommandSupported",
    "queryCommandValue", "querySelector", "querySelectorAll", "readyState", "referrer",
    "releaseEvents", "removeChild", "removeEventListener", "replaceChild", "replaceChildren",
    "requestStorageAccess", "rootElement", "scripts", "scrollingElement", "startViewTransition",
    "styleSheets", "textContent", "timeline", "title", "toLocaleString", "toString", "valueOf",
    "visibilityState", "vlinkColor", "wasDiscarded", "webkitCancelFullScreen",
    "webkitCurrentFullScreenElement", "webkitExitFullscreen", "webkitFullscreenElement",
    "webkitFullscreenEnabled", "webkitHidden", "webkitIsFullScreen", "webkitVisibilityState",
    "when", "write", "writeln", "xmlEncoding", "xmlStandalone", "xmlVersion",
};
// binary_search in clobbers depends on this order; an entry added out of bytewise order fails the
// build instead of silently never matching.
static_assert(std::is_sorted(std::begin(kDocumentProperties), std::end(kDocumentProperties)));

// The elements that `document` names by `name` and by `id` (an `img` by its id only when it has a
// name too; refusing its id anyway keeps the rule simple); `window` names them by `name` as well.
bool named_on_document(std::string_view element) {
  // Only these five count, so a section, div or a gets false here and can be caught only by the
  // fragment rules.
  return element == "img" || element == "form" || element == "embed" || element == "object" ||
         element == "iframe";
}

constexpr std::string_view kC0AndSpace{
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
    "\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f ",
    32};

}  // namespace

// Worked cases: a form named "cookie" is named and cookie is in the table, so it clobbers. A div
// with id "cookie" skips the table and is kept unless its value is vorb, the page record id or a
// site id.
bool clobbers(std::string_view element, std::string_view attribute, std::string_view value,
              std::span<const std::string_view> site_ids) {
  const bool named = named_on_document(element);
  // Any element's id, or an a's name, is what a URL fragment can reach.
  const bool fragment_target = attribute == "id" || (attribute == "name" && element == "a");
  // A name on any other element clobbers nothing: an input named "x" returns false here.
  if (!named && !fragment_target) return false;
  if (named &&
      std::binary_search(std::begin(kDocumentProperties), std::end(kDocumentProperties), value)) {
    return true;
  }
  // vorb clobbers on any id, or on the name of one of the five; an a named vorb counts only
  // through site_ids.
  if (value == "vorb" && (named || attribute == "id")) return true;
  // The page record's id is the build's: an author element keeping it would read as the record.
  if (value == core::kPageRecordId && attribute == "id") return true;
  // site_ids need not be sorted, hence the linear find. An img named with a site id is no fragment
  // target and passes.
  return fragment_target && std::find(site_ids.begin(), site_ids.end(), value) != site_ids.end();
}

std::optional<std::string_view> referenced_site_id(std::string_view value,
                                                   std::span<const std::string_view> site_ids) {
  // Splits at the five ASCII white space bytes. The returned view points into `value`, so it is
  // valid only while that text is.
  std::size_t i = 0;
  while (i < value.size()) {
    const auto space = [&](std::size_t at) {
      const char c = value[at];
      return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    };
    while (i < value.size() && space(i)) ++i;
    const std::size_t start = i;
    while (i < value.size() && !space(i)) ++i;
    const std::string_view id = value.substr(start, i - start);
    // Empty pieces, from leading or trailing white space, are never matched.
    if (!id.empty() && std::find(site_ids.begin(), site_ids.end(), id) != site_ids.end()) {
      return id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> linked_site_id(std::string_view url,
                                          std::span<const std::string_view> site_ids) {
  // Without '#' there is no fragment to match. Cleaning and trimming never remove '#', so it is
  // found again below.
  if (url.find('#') == std::string_view::npos) return std::nullopt;
  // As the URL parser reads it: without the ASCII tabs and line breaks anywhere in it, and
  // without C0 controls and spaces at its ends.
  std::string cleaned;
  // Copies only when needed. url then views `cleaned`, which is declared outside the branch so it
  // outlives every later use.
  if (url.find_first_of("\t\n\r") != std::string_view::npos) {
    for (const char c : url) {
      if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    url = cleaned;
  }
  const std::size_t first = url.find_first_not_of(kC0AndSpace);
  // A URL of nothing but controls and spaces has no fragment left.
  if (first == std::string_view::npos) return std::nullopt;
  url = url.substr(first, url.find_last_not_of(kC0AndSpace) + 1 - first);
  const std::size_t hash = url.find('#');
  const std::size_t colon = url.find(':');
  if (colon < url.find_first_of("/?#")) return std::nullopt;
  // Everything after the first '#' is decoded before comparing, so "#vorb%2Dtoc" is read as
  // vorb-toc.
  std::string fragment = percent_decode(url.substr(hash + 1));
  if (std::find(site_ids.begin(), site_ids.end(), fragment) == site_ids.end()) return std::nullopt;
  return fragment;
}

bool is_numbered_id(std::string_view value, std::string_view prefix) {
  // The prefix alone is not numbered. "vorb-cite-12" and "vorb-cite-01" are numbered, but
  // "vorb-cite-1a" is not, and only ASCII digits count.
  if (!value.starts_with(prefix) || value.size() == prefix.size()) return false;
  return std::all_of(value.begin() + prefix.size(), value.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool is_generated_id(std::string_view value) {
  return is_numbered_id(value, kTermIdPrefix) || is_numbered_id(value, kCiteIdPrefix) ||
         is_numbered_id(value, kCaptionIdPrefix);
}

bool drops_heading_id(std::string_view id, std::span<const std::string_view> site_ids) {
  // The id is checked as a section's, and section is not among the five named elements, so the
  // property table never applies: a heading id "cookie" stays. vorb, the page record id, site ids
  // and generated forms are dropped.
  return clobbers("section", "id", id, site_ids) || is_generated_id(id);
}

}  // namespace vorb::postproc
