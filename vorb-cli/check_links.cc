/*
 * Checks each page's `vorb:` references against the manifest's own pages. A reference is split
 * into project, page path and anchor, and one naming another project is skipped. The rest must
 * match a page path exactly and, when an anchor is given, one of that page's section or
 * cross-reference ids. Each failing reference yields its own warning, so a repeated bad reference
 * is warned twice.
 */
#include "vorb-cli/check_links.h"

#include <string>
#include <string_view>

namespace vorb::cli {
namespace {

struct Reference {
  std::string_view project, page_path, anchor;
};

// Splits at the first '/' and then the first '#': "demo/notes/intro/#sec-a" gives "demo",
// "notes/intro" once trailing slashes are dropped, and "sec-a". "demo" or "demo/" gives an empty
// path, which is the root page's.
Reference split_reference(std::string_view ref) {
  Reference out;
  size_t slash = ref.find('/');
  out.project = ref.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : ref.substr(slash + 1);
  size_t hash = rest.find('#');
  out.page_path = rest.substr(0, hash);
  while (!out.page_path.empty() && out.page_path.back() == '/') out.page_path.remove_suffix(1);
  if (hash != std::string_view::npos) out.anchor = rest.substr(hash + 1);
  return out;
}

bool has_anchor(const core::PageEntry& page, std::string_view anchor) {
  for (const auto& section : page.info.sections)
    if (section.id == anchor) return true;
  for (const auto& crossref : page.info.crossrefs)
    if (crossref.id == anchor) return true;
  return false;
}

}  // namespace

std::vector<core::Diagnostic> check_links(const core::Manifest& manifest) {
  std::vector<core::Diagnostic> warnings;
  for (const auto& page : manifest.pages) {
    for (const auto& ref : page.info.refs) {
      Reference parts = split_reference(ref);
      if (parts.project != manifest.project) continue;
      const core::PageEntry* target = nullptr;
      for (const auto& candidate : manifest.pages) {
        // Paths compare exactly, so a leading slash or a ".qmd" suffix matches no page.
        if (candidate.path == parts.page_path) {
          target = &candidate;
          break;
        }
      }
      if (!target) {
        warnings.push_back(core::Diagnostic::warning(
            "`vorb:" + ref + "`: no page `" + std::string(parts.page_path) + "` in this project",
            page.source));
      } else if (!parts.anchor.empty() && !has_anchor(*target, parts.anchor)) {
        warnings.push_back(core::Diagnostic::warning("`vorb:" + ref + "`: `" +
                                                         std::string(parts.page_path) + "` has no `#" +
                                                         std::string(parts.anchor) + "`",
                                                     page.source));
      }
    }
  }
  return warnings;
}

}  // namespace vorb::cli
