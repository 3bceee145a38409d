#pragma once

// The part of the HTML tree builder that a streaming rewriter needs: what an HTML tag name means
// for the stack of open elements and for the text that follows it.

#include <cstdint>
#include <string_view>

#include "html-rewriter/tokenizer.h"

namespace vorb::html {

// Properties of an HTML element name (ASCII lower-cased), as bits.
enum TagFlag : uint32_t {
  kVoid = 1u << 0,             // no content and no end tag
  kSpecial = 1u << 1,          // the tree builder's "special" category
  kClosesP = 1u << 2,          // its start tag closes an open `p` in button scope
  kScopeBoundary = 1u << 3,    // limits "has an element in scope"
  kBreakout = 1u << 4,         // its start tag leaves foreign content
  kImpliedEnd = 1u << 5,       // closed by "generate implied end tags"
  kFormatting = 1u << 6,       // a formatting element (its end tag uses the scope rule)
  kTextSwitch = 1u << 7,       // switches the tokenizer out of the data state
  kRcData = 1u << 8,
  kRawText = 1u << 9,
  kScriptData = 1u << 10,
  kPlainText = 1u << 11,
  kHeading = 1u << 12,
  kTablePart = 1u << 13,       // tbody, thead, tfoot, tr, td, th, caption, colgroup
};

// The flags of an HTML element name; 0 for names the tree builder treats as ordinary.
uint32_t html_tag_flags(std::string_view name);

// The tokenizer state that follows a start tag with these flags.
TokenizerState text_state_for(uint32_t flags);

}  // namespace vorb::html
