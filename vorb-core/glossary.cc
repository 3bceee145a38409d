/*
 * Looks up a glossary entry: first an exact key through the map's transparent find, then a scan of
 * every alias using ASCII-only case folding.
 */
#include "vorb-core/glossary.h"

namespace vorb::core {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace

std::optional<GlossaryMatch> find_glossary_entry(const Glossary& glossary, std::string_view text) {
  if (auto it = glossary.find(text); it != glossary.end()) {
    return GlossaryMatch{it->first, it->second};
  }
  // Keys are scanned in ascending order, so the smallest key that owns a matching alias wins.
  for (const auto& [key, entry] : glossary) {
    for (const std::string& alias : entry.aliases) {
      if (equal_ascii_case_insensitive(alias, text)) return GlossaryMatch{key, entry};
    }
  }
  return std::nullopt;
}

}  // namespace vorb::core
