/*
 * Parses glossary.yml text into a core::Glossary and loads it from a project root. parse_glossary
 * requires the single YAML document to be a mapping and reads each value with read_entry, which
 * accepts only term, definition and aliases, each at most once. Every rejection goes through fail,
 * which throws a ChainedError prefixed with the key path and suffixed with the node's position.
 * load_glossary first checks for a regular file inside root, reads it under a "reading
 * glossary.yml" context, and turns a parse error into one Error diagnostic.
 */
#include "vorb-render/glossary_file.h"

#include <sys/stat.h>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/unicode.h"
#include "vorb-render/yaml_tree.h"

namespace vorb::render {

using base::ChainedError;

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& problem, const YamlNode& at) {
  // An empty path adds no prefix, as for the top-level "invalid type: sequence, expected a map".
  throw ChainedError((path.empty() ? "" : path + ": ") + problem + yaml_position(at));
}

std::string string_value(const YamlNode& n, const std::string& path) {
  if (!n.is_scalar())
    fail(path, "invalid type: " + describe_yaml_value(n) + ", expected a string", n);
  // Scalars come back as their written text, so `42` gives "42" and `true` gives "true".
  return n.text;
}

core::GlossaryEntry read_entry(const YamlNode& n, const std::string& path) {
  // A value with nothing written ("entropy:") passes as an empty entry and then fails only for its
  // missing definition.
  if (n.kind != YamlNode::Kind::Mapping && !n.is_empty_plain()) {
    fail(path, "invalid type: " + describe_yaml_value(n) + ", expected struct GlossaryEntry", n);
  }
  core::GlossaryEntry entry;
  bool seen_term = false, seen_definition = false, seen_aliases = false;
  for (const auto& [key, value] : n.entries) {
    if (!key.is_scalar()) {
      fail(path, "invalid type: " + describe_yaml_value(key) + ", expected field identifier", key);
    }
    // Each known key maps to its own seen flag; nullptr marks an unknown key.
    bool* seen = key.text == "term"         ? &seen_term
                 : key.text == "definition" ? &seen_definition
                 : key.text == "aliases"    ? &seen_aliases
                                            : nullptr;
    if (seen == nullptr) {
      fail(path,
           "unknown field `" + key.text + "`, expected one of `term`, `definition`, `aliases`",
           key);
    }
    if (*seen) fail(path, "duplicate field `" + key.text + "`", key);
    *seen = true;
    std::string field_path = path + "." + key.text;
    if (key.text == "definition") {
      entry.definition = string_value(value, field_path);
    } else if (key.text == "term") {
      std::string text = string_value(value, field_path);
      // The type is checked before the null test, so a null term (null, ~, nothing) leaves term
      // unset, while a null definition is kept as the text "null".
      if (!value.is_null()) entry.term = std::move(text);
    } else if (value.kind == YamlNode::Kind::Sequence) {
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        entry.aliases.push_back(
            string_value(value.items[i], field_path + "[" + std::to_string(i) + "]"));
      }
    } else if (!value.is_empty_plain()) {
      fail(field_path, "invalid type: " + describe_yaml_value(value) + ", expected a sequence",
           value);
    }
  }
  if (!seen_definition) fail(path, "missing field `definition`", n);
  return entry;
}

}  // namespace

core::Glossary parse_glossary(std::string_view text) {
  core::Glossary glossary;
  read_yaml_document(text, [&](YamlNode& doc) {
    // An empty document, such as "---", yields an empty glossary.
    if (doc.is_empty_plain()) return;
    if (doc.kind != YamlNode::Kind::Mapping) {
      fail("", "invalid type: " + describe_yaml_value(doc) + ", expected a map", doc);
    }
    for (const auto& [key, value] : doc.entries) {
      std::string name = string_value(key, "");
      // A key repeated at top level replaces the earlier entry, so the last one wins.
      glossary.insert_or_assign(name, read_entry(value, name));
    }
  });
  return glossary;
}

core::Glossary load_glossary(const std::filesystem::path& root,
                             std::vector<core::Diagnostic>& diagnostics) {
  std::filesystem::path file = root / "glossary.yml";
  struct stat st {};
  // stat follows links; a missing path or anything but a regular file gives an empty glossary with
  // no diagnostic.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // A link out of the project is not followed; the project copy's walk warns about it.
  if (!base::stays_inside(root, file)) return {};
  std::string text = base::with_context("reading glossary.yml", [&] {
    std::string bytes = base::read_file(file, base::kSettingsFileLimit);
    if (!base::is_valid_utf8(bytes)) throw ChainedError("stream did not contain valid UTF-8");
    return bytes;
  });
  // Whitespace-only text is skipped before parsing, so it yields no diagnostic.
  if (base::is_blank(text)) return {};
  try {
    return parse_glossary(text);
  } catch (const ChainedError& e) {
    diagnostics.push_back(core::Diagnostic::error(e.display(), "glossary.yml"));
    return {};
  }
}

}  // namespace vorb::render
