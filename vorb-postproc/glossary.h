#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorb::postproc {

// One resolved glossary term of a page.
struct GlossaryTip {
  std::string key;   // the term's key as the page records it (its data-vorb-term), byte for byte
  std::string term;  // the display name, plain text
  std::string html;  // the definition rendered to block HTML
};

// Gives every <span class="vorb-term" data-vorb-term="..."> whose key has a tip a tooltip with the
// term and its definition made inline (ids "vorb-term-1", "vorb-term-2", ... in document order),
// and replaces the first <div class="vorb-glossary"> with the list of terms (a later one is
// removed). Never fails: when the pass fails the page comes back unchanged.
std::string apply_glossary(std::string_view html, const std::vector<GlossaryTip>& tips,
                           const std::vector<GlossaryTip>& list);

}  // namespace vorb::postproc
