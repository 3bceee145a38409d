#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-render/yaml_tree.h"

namespace vorb::render {

// One navigation entry configured in _quarto.yml: a page entry (href, optional title) or a section
// entry (title, children, optional href). The href is kept as written.
struct NavEntry {
  enum class Kind { Page, Section };
  Kind kind = Kind::Page;
  std::optional<std::string> href;   // always set for a page entry
  std::optional<std::string> title;  // always set for a section entry (possibly empty)
  std::vector<NavEntry> children;

  static NavEntry page(std::string href, std::optional<std::string> title = std::nullopt) {
    return {Kind::Page, std::move(href), std::move(title), {}};
  }
  static NavEntry section(std::string title, std::vector<NavEntry> children,
                          std::optional<std::string> href = std::nullopt) {
    return {Kind::Section, std::move(href), std::move(title), std::move(children)};
  }
  bool operator==(const NavEntry&) const = default;
};

// The title and configured navigation of a project's _quarto.yml.
struct QuartoNav {
  std::optional<std::string> title;
  std::vector<NavEntry> entries;

  bool operator==(const QuartoNav&) const = default;
};

// Reads the project title and the navigation (the website's or book's sidebar contents, chapters or
// navbar) from the text of _quarto.yml. Throws the YAML reader's error (syntax, no document, more
// than one document, a repeated key anywhere); shapes it does not expect are ignored.
QuartoNav read_quarto_nav(std::string_view text);

// The entries of a YAML sequence, items that are no entry dropped; any other value gives none.
std::vector<NavEntry> read_nav_list(const YamlNode& value);

// One entry from a string (a page) or a mapping with a link and/or a child list; none otherwise.
std::optional<NavEntry> read_nav_entry(const YamlNode& value);

}  // namespace vorb::render
