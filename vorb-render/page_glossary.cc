/*
 * Links one rendered page to the project's glossary. Each recorded term found there becomes a
 * tooltip whose definition is rendered through the given math converter; a term not found draws a
 * warning. postproc::apply_glossary then rewrites the body from those tips. Finally the page's
 * terms are replaced by the names used, sorted and without repeats.
 */
#include "vorb-render/page_glossary.h"

#include <algorithm>
#include <set>

#include "vorb-base/unicode.h"
#include "vorb-postproc/glossary.h"

namespace vorb::render {

void build_page_glossary(const core::Glossary& glossary, const MathToHtml& math, RenderedPage& page,
                         std::vector<core::Diagnostic>& diagnostics) {
  auto& terms = page.entry.info.terms;
  // A page with no terms still goes through when its body holds a glossary section, so the empty
  // section still gets filled.
  if (terms.empty() && page.body.find("vorb-glossary") == std::string::npos) return;

  std::vector<postproc::GlossaryTip> tips;
  std::vector<std::string> tip_keys;  // the glossary key each tip resolves to
  std::vector<std::string> used;
  for (const auto& text : terms) {
    auto match = core::find_glossary_entry(glossary, text);
    if (!match) {
      used.push_back(text);
      diagnostics.push_back(core::Diagnostic::warning(
          "`" + base::quoted_value(text) +
              "` is not in glossary.yml (the hub's site glossary may define it)",
          page.entry.source));
      continue;
    }
    used.push_back(match->key);
    tips.push_back({text, match->entry.term.value_or(match->key),
                    render_markdown_with(match->entry.definition, math)});
    tip_keys.push_back(match->key);
  }

  std::vector<postproc::GlossaryTip> listed;
  // Only the first tip for each glossary key is listed. Aliases of one entry, such as "Shannon
  // entropy" and "entropy", each keep their tooltip but appear once in the section.
  std::set<std::string> seen;
  for (size_t i = 0; i < tips.size(); ++i) {
    if (seen.insert(tip_keys[i]).second) listed.push_back(tips[i]);
  }
  page.body = postproc::apply_glossary(page.body, tips, listed);

  // An example: {"zeta", "entropy", "entropy", "Entropy"} becomes {"Entropy", "entropy", "zeta"}.
  // Bytes order upper case before lower case.
  if (used.size() >= 2) {
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
  }
  terms = std::move(used);
}

}  // namespace vorb::render
