/*
 * Builds manifest and navigation records from the glossary and rendered pages by copying fields.
 * Each function produces one output per input, in input order, falling back to the key or path
 * when a term or title is unset.
 */
#include "vorb-render/manifest_assembly.h"

namespace vorb::render {

std::vector<core::GlossaryTerm> render_manifest_glossary(const core::Glossary& glossary,
                                                         const MathToHtml& math) {
  std::vector<core::GlossaryTerm> terms;
  terms.reserve(glossary.size());
  for (const auto& [key, entry] : glossary) {
    // The definition is rendered as Markdown, with maths through `math`.
    terms.push_back({key, entry.term.value_or(key), entry.aliases,
                     render_markdown_with(entry.definition, math)});
  }
  return terms;
}

std::vector<core::PageEntry> build_page_entries(const std::vector<RenderedPage>& pages) {
  std::vector<core::PageEntry> entries;
  entries.reserve(pages.size());
  for (const auto& page : pages) entries.push_back(page.entry);
  return entries;
}

std::vector<NavPage> nav_page_views(const std::vector<RenderedPage>& pages) {
  std::vector<NavPage> views;
  views.reserve(pages.size());
  for (const auto& page : pages) {
    const auto& entry = page.entry;
    // An untitled page shows its path as the title.
    views.push_back({entry.info.order, entry.path, entry.file, entry.info.title.value_or(entry.path)});
  }
  return views;
}

}  // namespace vorb::render
