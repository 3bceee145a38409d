#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorb::core {

// One entry of glossary.yml.
struct GlossaryEntry {
  std::optional<std::string> term;  // display name
  std::string definition;           // Markdown
  std::vector<std::string> aliases;

  bool operator==(const GlossaryEntry&) const = default;
};

// The parsed glossary.yml: glossary key to entry, in ascending byte order of the keys.
using Glossary = std::map<std::string, GlossaryEntry, std::less<>>;

// A glossary entry as a build ships it in the manifest, its definition rendered to HTML.
struct GlossaryTerm {
  std::string key;
  std::string term;
  std::vector<std::string> aliases;
  std::string html;

  bool operator==(const GlossaryTerm&) const = default;
};

// A found entry, borrowed from the glossary that was searched.
struct GlossaryMatch {
  const std::string& key;
  const GlossaryEntry& entry;
};

// The entry whose key equals `text` byte for byte; failing that, the first entry in key order with
// an alias of the same byte length that equals `text` when ASCII letters are compared without case.
std::optional<GlossaryMatch> find_glossary_entry(const Glossary& glossary, std::string_view text);

}  // namespace vorb::core
