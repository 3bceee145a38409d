/*
 * Reads a site title and a navigation tree from _quarto.yml text. read_quarto_nav parses the first
 * YAML document, refusing repeated keys, and picks the "website" mapping or else the "book"
 * mapping. It hands the chosen list to read_nav_list, which converts each item through
 * read_nav_entry. Entries with a menu recurse back into read_nav_list, and items that fit no known
 * shape are dropped.
 */
#include "vorb-render/quarto_nav.h"

namespace vorb::render {

namespace {

// The value of the first of `keys` present in `map` (present with any value), or null.
const YamlNode* first_present(const YamlNode& map, std::initializer_list<std::string_view> keys) {
  // Key order is priority: with both "href" and "file" present, "href" wins, even when its value
  // is not a string.
  for (auto key : keys) {
    if (const YamlNode* v = map.find(key)) return v;
  }
  return nullptr;
}

std::optional<std::string> string_of(const YamlNode* v) {
  if (v != nullptr && v->is_string()) return v->text;
  return std::nullopt;
}

}  // namespace

std::vector<NavEntry> read_nav_list(const YamlNode& value) {
  std::vector<NavEntry> entries;
  // A non-list, such as a mapping under "contents", yields no entries rather than an error.
  if (value.kind != YamlNode::Kind::Sequence) return entries;
  for (const auto& item : value.items) {
    if (auto entry = read_nav_entry(item)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<NavEntry> read_nav_entry(const YamlNode& value) {
  if (value.is_string()) return NavEntry::page(value.text);
  if (value.kind != YamlNode::Kind::Mapping) return std::nullopt;
  std::optional<std::string> link = string_of(first_present(value, {"href", "file"}));
  std::optional<std::string> label = string_of(first_present(value, {"text", "section"}));
  if (const YamlNode* children = first_present(value, {"menu", "contents", "chapters"})) {
    // A section's title prefers its label, then its link, then empty; the link is also kept on the
    // section.
    std::string title = label ? *label : link ? *link : std::string();
    return NavEntry::section(std::move(title), read_nav_list(*children), std::move(link));
  }
  if (link) return NavEntry::page(std::move(*link), std::move(label));
  // A mapping with neither a link nor children, such as one holding only "text", is dropped.
  return std::nullopt;
}

QuartoNav read_quarto_nav(std::string_view text) {
  YamlNode doc;
  // A repeated key is a fault of the first document's tree, so it is told before a second
  // document is.
  read_yaml_document(text, [&](YamlNode& first) {
    refuse_duplicate_keys(first);
    doc = std::move(first);
  });
  QuartoNav nav;
  const YamlNode* section = nullptr;
  if (doc.kind == YamlNode::Kind::Mapping) {
    section = first_present(doc, {"website", "book"});
  }
  const YamlNode* title = nullptr;
  if (section != nullptr && section->kind == YamlNode::Kind::Mapping)
    title = section->find("title");
  // A title inside website or book wins over a top-level one; with only "title: T" at the top
  // level, that title is used.
  if (title == nullptr && doc.kind == YamlNode::Kind::Mapping) title = doc.find("title");
  nav.title = string_of(title);
  if (section == nullptr || section->kind != YamlNode::Kind::Mapping) return nav;

  if (const YamlNode* sidebar = section->find("sidebar")) {
    const YamlNode* first = sidebar;
    // The sidebar may be one mapping or a list of them; only the first list item is read.
    if (sidebar->kind == YamlNode::Kind::Sequence) {
      first = sidebar->items.empty() ? nullptr : &sidebar->items.front();
    }
    if (first != nullptr && first->kind == YamlNode::Kind::Mapping) {
      if (const YamlNode* contents = first->find("contents")) {
        nav.entries = read_nav_list(*contents);
        return nav;
      }
    }
  }
  // Sources are tried in order: sidebar contents, then chapters, then navbar. The first one found
  // wins, and a sidebar without contents falls through to the next.
  if (const YamlNode* chapters = section->find("chapters")) {
    nav.entries = read_nav_list(*chapters);
    return nav;
  }
  if (const YamlNode* navbar = section->find("navbar")) {
    if (navbar->kind == YamlNode::Kind::Mapping) {
      // Left items come before right items in the joined list.
      for (const char* side : {"left", "right"}) {
        if (const YamlNode* list = navbar->find(side)) {
          auto part = read_nav_list(*list);
          nav.entries.insert(nav.entries.end(), part.begin(), part.end());
        }
      }
    }
  }
  return nav;
}

}  // namespace vorb::render
