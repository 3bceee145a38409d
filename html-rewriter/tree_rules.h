#pragma once

// The part of the HTML tree builder that a streaming rewriter needs: what an HTML tag name means
// for the stack of open elements and for the text that follows it.

#include <cstdint>
#include <iterator>
#include <string_view>

#include "html-rewriter/tokenizer.h"

namespace vorb::html {

// Properties of an HTML element name (ASCII lower-cased), as bits.
enum TagFlag : uint32_t {
  kVoid = 1u << 0,           // no content and no end tag
  kSpecial = 1u << 1,        // the tree builder's "special" category
  kClosesP = 1u << 2,        // its start tag closes an open `p` in button scope
  kScopeBoundary = 1u << 3,  // limits "has an element in scope"
  kBreakout = 1u << 4,       // its start tag leaves foreign content
  kImpliedEnd = 1u << 5,     // closed by "generate implied end tags"
  kFormatting = 1u << 6,     // a formatting element (its end tag uses the scope rule)
  kTextSwitch = 1u << 7,     // switches the tokenizer out of the data state
  kRcData = 1u << 8,
  kRawText = 1u << 9,
  kScriptData = 1u << 10,
  kPlainText = 1u << 11,
  kHeading = 1u << 12,
  kTablePart = 1u << 13,  // tbody, thead, tfoot, tr, td, th, caption, colgroup
};

// A small number for each name that the rules below look at (foreign ones too); 0 for others.
using TagId = uint8_t;

struct TagInfo {
  TagId id = 0;
  uint32_t flags = 0;  // meaningful for HTML elements only
};

// The name's id and flags; {0, 0} for names the tree builder treats as ordinary.
TagInfo lookup_tag(std::string_view lower_name);

namespace detail {
struct NameFlags {
  std::string_view name;
  uint32_t flags;
};
inline constexpr uint32_t kBlock = kSpecial | kClosesP;
inline constexpr uint32_t kVoidSpecial = kVoid | kSpecial;
// Sorted by name; the id of a name is its index plus one.
inline constexpr NameFlags kTags[] = {
    {"a", kFormatting},
    {"address", kBlock},
    {"annotation-xml", 0},
    {"applet", kSpecial | kScopeBoundary},
    {"area", kVoidSpecial},
    {"article", kBlock},
    {"aside", kBlock},
    {"b", kFormatting | kBreakout},
    {"base", kVoidSpecial},
    {"basefont", kVoidSpecial},
    {"bgsound", kVoidSpecial},
    {"big", kFormatting | kBreakout},
    {"blockquote", kBlock | kBreakout},
    {"body", kSpecial | kBreakout},
    {"br", kVoidSpecial | kBreakout},
    {"button", kSpecial},
    {"caption", kSpecial | kScopeBoundary | kTablePart},
    {"center", kBlock | kBreakout},
    {"code", kFormatting | kBreakout},
    {"col", kVoidSpecial},
    {"colgroup", kSpecial | kTablePart},
    {"dd", kSpecial | kImpliedEnd | kBreakout | kClosesP},
    {"desc", 0},
    {"details", kBlock},
    {"dialog", kClosesP},  // it closes a p, but is no special element
    {"dir", kBlock},
    {"div", kBlock | kBreakout},
    {"dl", kBlock | kBreakout},
    {"dt", kSpecial | kImpliedEnd | kBreakout | kClosesP},
    {"em", kFormatting | kBreakout},
    {"embed", kVoidSpecial | kBreakout},
    {"fieldset", kBlock},
    {"figcaption", kBlock},
    {"figure", kBlock},
    {"font", kFormatting},
    {"footer", kBlock},
    {"foreignobject", 0},
    {"form", kBlock},
    {"frame", kVoidSpecial},
    {"frameset", kSpecial},
    {"h1", kBlock | kBreakout | kHeading},
    {"h2", kBlock | kBreakout | kHeading},
    {"h3", kBlock | kBreakout | kHeading},
    {"h4", kBlock | kBreakout | kHeading},
    {"h5", kBlock | kBreakout | kHeading},
    {"h6", kBlock | kBreakout | kHeading},
    {"head", kSpecial | kBreakout},
    {"header", kBlock},
    {"hgroup", kBlock},
    {"hr", kVoidSpecial | kClosesP | kBreakout},
    {"html", kSpecial | kScopeBoundary},
    {"i", kFormatting | kBreakout},
    {"iframe", kSpecial | kTextSwitch | kRawText},
    {"image", kVoid},
    {"img", kVoidSpecial | kBreakout},
    {"input", kVoidSpecial},
    {"keygen", kVoidSpecial},
    {"li", kSpecial | kImpliedEnd | kBreakout | kClosesP},
    {"link", kVoidSpecial},
    {"listing", kBlock | kBreakout},
    {"main", kBlock},
    {"malignmark", 0},
    {"marquee", kSpecial | kScopeBoundary},
    {"math", 0},
    {"menu", kBlock | kBreakout},
    {"meta", kVoidSpecial | kBreakout},
    {"mglyph", 0},
    {"mi", 0},
    {"mn", 0},
    {"mo", 0},
    {"ms", 0},
    {"mtext", 0},
    {"nav", kBlock},
    {"nobr", kFormatting | kBreakout},
    {"noembed", kSpecial | kTextSwitch | kRawText},
    {"noframes", kSpecial | kTextSwitch | kRawText},
    {"noscript", kSpecial | kTextSwitch | kRawText},
    {"object", kSpecial | kScopeBoundary},
    {"ol", kBlock | kBreakout},
    {"optgroup", kImpliedEnd},
    {"option", kImpliedEnd},
    {"p", kBlock | kImpliedEnd | kBreakout},
    {"param", kVoidSpecial},
    {"plaintext", kBlock | kTextSwitch | kPlainText},
    {"pre", kBlock | kBreakout},
    {"rb", kImpliedEnd},
    {"rp", kImpliedEnd},
    {"rt", kImpliedEnd},
    {"rtc", kImpliedEnd},
    {"ruby", kBreakout},
    {"s", kFormatting | kBreakout},
    {"script", kSpecial | kTextSwitch | kScriptData},
    {"search", kBlock},
    {"section", kBlock},
    {"select", kSpecial},
    {"small", kFormatting | kBreakout},
    {"source", kVoidSpecial},
    {"span", kBreakout},
    {"strike", kFormatting | kBreakout},
    {"strong", kFormatting | kBreakout},
    {"style", kSpecial | kTextSwitch | kRawText},
    {"sub", kBreakout},
    {"summary", kBlock},
    {"sup", kBreakout},
    {"svg", 0},
    {"table", kSpecial | kScopeBoundary | kClosesP | kBreakout},
    {"tbody", kSpecial | kTablePart},
    {"td", kSpecial | kScopeBoundary | kTablePart},
    {"template", kSpecial | kScopeBoundary},
    {"textarea", kSpecial | kTextSwitch | kRcData},
    {"tfoot", kSpecial | kTablePart},
    {"th", kSpecial | kScopeBoundary | kTablePart},
    {"thead", kSpecial | kTablePart},
    {"title", kSpecial | kTextSwitch | kRcData},
    {"tr", kSpecial | kTablePart},
    {"track", kVoidSpecial},
    {"tt", kFormatting | kBreakout},
    {"u", kFormatting | kBreakout},
    {"ul", kBlock | kBreakout},
    {"var", kBreakout},
    {"wbr", kVoidSpecial},
    {"xmp", kSpecial | kClosesP | kTextSwitch | kRawText},
};
}  // namespace detail

// The id of a known name, at compile time: tag_id("li").
consteval TagId tag_id(std::string_view name) {
  for (std::size_t i = 0; i < std::size(detail::kTags); ++i) {
    if (detail::kTags[i].name == name) return static_cast<TagId>(i + 1);
  }
  throw "unknown tag name";
}

// The tokenizer state that follows a start tag with these flags.
TokenizerState text_state_for(uint32_t flags);

}  // namespace vorb::html
