#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorb-base/error.h"

namespace vorb::render {

// One node of a YAML document as written: scalars keep their text and whether they were plain, so
// that readers decide for themselves what `null`, `42` or `true` mean; mappings keep every entry in
// file order, repeated keys included. Aliases are resolved into copies of their anchored node.
struct YamlNode {
  enum class Kind { Scalar, Sequence, Mapping };
  Kind kind = Kind::Scalar;
  std::string text;             // a scalar's value, quotes removed and escapes decoded
  bool plain = true;            // a scalar written without quotes or block indicator
  std::vector<YamlNode> items;  // a sequence's elements
  std::vector<std::pair<YamlNode, YamlNode>> entries;  // a mapping's key/value pairs
  std::size_t line = 1;  // 1-based position of the node's first character
  std::size_t column = 1;

  bool is_scalar() const { return kind == Kind::Scalar; }
  // A plain scalar that YAML reads as null: empty, "~", "null", "Null" or "NULL".
  bool is_null() const;
  // A plain scalar with nothing at all (a key with nothing after the colon).
  bool is_empty_plain() const { return kind == Kind::Scalar && plain && text.empty(); }
  // A scalar that YAML's core schema reads as a string (quoted, or plain and not null, a boolean or
  // a number).
  bool is_string() const;
  // The first value whose key is the scalar `key`, or null.
  const YamlNode* find(std::string_view key) const;
};

// How a YAML error text describes a found value: "unit value", "boolean `true`", "integer `42`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_yaml_value(const YamlNode& node);

// " at line L column C" for a node's position.
std::string yaml_position(const YamlNode& node);

// Parses exactly one YAML document. Throws ChainedError with the reader's text: a syntax error with
// its position, "nesting deeper than 128 levels" and the position for a deeper sequence or mapping,
// "EOF while parsing a value" for a text without a document, "deserializing from YAML containing
// more than one document is not supported" for a second document.
YamlNode parse_yaml_document(std::string_view text);

// Parses the first YAML document of `text` and hands it to `read`, then throws the second-document
// error above if another document follows. What `read` throws about the first document therefore
// comes before any complaint about the rest of the text.
void read_yaml_document(std::string_view text, const std::function<void(YamlNode&)>& read);

// Throws "duplicate entry with key `k`" (or "with key k" for a plain non-string scalar, "with null
// key") and the position for the first mapping, anywhere in `node`, that repeats a key. The text
// starts with the key path of the mapping ("website.sidebar[0]: ") when it is not the top level.
void refuse_duplicate_keys(const YamlNode& node);

}  // namespace vorb::render
