#include "html-rewriter/tree_rules.h"

#include <algorithm>
#include <array>

namespace vorb::html {
namespace {

struct NameFlags {
  std::string_view name;
  uint32_t flags;
};

constexpr uint32_t kBlock = kSpecial | kClosesP;
constexpr uint32_t kVoidSpecial = kVoid | kSpecial;

// Sorted by name for binary search.
constexpr std::array<NameFlags, 110> kNames = {{
    {"a", kFormatting},
    {"address", kBlock},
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
    {"details", kBlock},
    {"dialog", kBlock},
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
    {"marquee", kSpecial | kScopeBoundary},
    {"menu", kBlock | kBreakout},
    {"meta", kVoidSpecial | kBreakout},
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
}};

}  // namespace

uint32_t html_tag_flags(std::string_view name) {
  auto it = std::lower_bound(kNames.begin(), kNames.end(), name,
                             [](const NameFlags& e, std::string_view n) { return e.name < n; });
  return (it != kNames.end() && it->name == name) ? it->flags : 0;
}

TokenizerState text_state_for(uint32_t flags) {
  if (flags & kRcData) return TokenizerState::kRcData;
  if (flags & kRawText) return TokenizerState::kRawText;
  if (flags & kScriptData) return TokenizerState::kScriptData;
  if (flags & kPlainText) return TokenizerState::kPlainText;
  return TokenizerState::kData;
}

}  // namespace vorb::html
