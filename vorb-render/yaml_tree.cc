/*
 * Turns YAML text into a YamlNode tree through libyaml's event parser, and checks such a tree for
 * repeated mapping keys. Builder pulls events one at a time. first_document consumes the stream
 * and document start events and builds the root recursively through node; refuse_second_document
 * must come after it and looks at the next event. node records each anchored subtree with its
 * size, so an alias copies the subtree and adds that size to a running node count; it also tracks
 * nesting depth, and both are capped. Plain scalars keep their raw text, and is_bool, is_int and
 * is_float classify it only when a reader asks.
 */
#include "vorb-render/yaml_tree.h"

#include <yaml.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>

namespace vorb::render {

using base::ChainedError;

namespace {

std::string at(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string at(const yaml_mark_t& mark) { return at(mark.line + 1, mark.column + 1); }

// Only these six spellings count as booleans; "yes", "on" or "tRUE" stay strings.
bool is_bool(std::string_view t) {
  return t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE";
}

bool is_int(std::string_view t) {
  // regex_match must cover the whole text, so "12a" is not an integer. The octal and hex forms
  // take no sign and only a lowercase prefix, so "-0x1" and "0X1F" are not integers either.
  static const std::regex re("[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+");
  return std::regex_match(t.begin(), t.end(), re);
}

bool is_float(std::string_view t) {
  // Matches "1", ".5", "1.", "1e3" and "-.inf", while ".nan" takes no sign. Every integer text
  // also matches here, which is why describe_yaml_value tests is_int first.
  static const std::regex re(
      "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|"
      "NAN)");
  return std::regex_match(t.begin(), t.end(), re);
}

// Anchored nodes can be repeated without bound through aliases; cap the expanded size so a small
// file cannot make a huge tree.
constexpr std::size_t kMaxNodes = 1 << 20;

// Sequences and mappings nest at most this deep: the tree is built, compared and freed
// recursively, so a deeper document would exhaust the stack.
constexpr std::size_t kMaxDepth = 128;

// Owns one libyaml parser that reads `text` in place, so the text must outlive the Builder.
class Builder {
 public:
  explicit Builder(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Builder() { yaml_parser_delete(&parser_); }

  // Expects STREAM_START, then either STREAM_END, which is reported as a missing value, or
  // DOCUMENT_START followed by the root's events. The DOCUMENT_END event after the root is
  // consumed without being checked.
  YamlNode first_document() {
    yaml_event_t e = next();  // STREAM_START
    yaml_event_delete(&e);
    e = next();
    if (e.type == YAML_STREAM_END_EVENT) {
      // The position is formatted before the event is released.
      std::string where = at(e.start_mark);
      yaml_event_delete(&e);
      throw ChainedError("EOF while parsing a value" + where);
    }
    yaml_event_delete(&e);  // DOCUMENT_START
    // node takes ownership of the event returned by next and frees it.
    YamlNode root = node(next());
    e = next();  // DOCUMENT_END
    yaml_event_delete(&e);
    return root;
  }

  // Reads only the one event after the first DOCUMENT_END. A DOCUMENT_START there means a second
  // document; any other event is accepted without reading further.
  void refuse_second_document() {
    yaml_event_t e = next();
    bool more = e.type == YAML_DOCUMENT_START_EVENT;
    yaml_event_delete(&e);
    if (more) {
      throw ChainedError(
          "deserializing from YAML containing more than one document is not supported");
    }
  }

 private:
  // The caller owns each returned event and must pass it to yaml_event_delete or to node. On
  // failure, the message is libyaml's problem text with its position, plus the context text and
  // its position when libyaml gives one.
  yaml_event_t next() {
    yaml_event_t e;
    if (!yaml_parser_parse(&parser_, &e)) {
      std::string msg = parser_.problem ? parser_.problem : "invalid YAML";
      msg += at(parser_.problem_mark);
      if (parser_.context) msg += std::string(", ") + parser_.context + at(parser_.context_mark);
      throw ChainedError(msg);
    }
    return e;
  }

  // Counts a node and everything below it, mapping keys included: a scalar counts 1, and [a, {b:
  // c}] counts 5.
  static std::size_t size_of(const YamlNode& n) {
    std::size_t size = 1;
    for (const auto& item : n.items) size += size_of(item);
    for (const auto& [k, v] : n.entries) size += size_of(k) + size_of(v);
    return size;
  }

  // Takes ownership of `e`.
  YamlNode node(yaml_event_t e) {
    // The guard frees the event on every exit, including throws from the recursion below. It
    // points at the by-value parameter, which lives until the function returns.
    std::unique_ptr<yaml_event_t, void (*)(yaml_event_t*)> guard(&e, yaml_event_delete);
    YamlNode n;
    n.line = e.start_mark.line + 1;
    n.column = e.start_mark.column + 1;
    const unsigned char* anchor = nullptr;
    switch (e.type) {
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
        if (it == anchors_.end()) throw ChainedError("unknown anchor" + at(e.start_mark));
        // An alias adds its anchor's stored subtree size rather than 1, so [*a, *a] over a
        // 100-node anchor adds 200. It skips enter, so it adds no depth, and the copy takes the
        // alias's own position.
        nodes_ += it->second.second;
        if (nodes_ > kMaxNodes) throw ChainedError("repetition limit exceeded");
        YamlNode copy = it->second.first;
        copy.line = n.line;
        copy.column = n.column;
        return copy;
      }
      case YAML_SCALAR_EVENT:
        n.kind = YamlNode::Kind::Scalar;
        n.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        // A quoted or block scalar is not plain, and is_null and is_string then treat it as a
        // string whatever its text.
        n.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        anchor = e.data.scalar.anchor;
        break;
      case YAML_SEQUENCE_START_EVENT:
        // depth_ rises before the children are read and falls after the end event, so it counts
        // the open collections on the current path.
        enter(e.start_mark);
        n.kind = YamlNode::Kind::Sequence;
        anchor = e.data.sequence_start.anchor;
        for (;;) {
          yaml_event_t child = next();
          if (child.type == YAML_SEQUENCE_END_EVENT) {
            yaml_event_delete(&child);
            break;
          }
          // node deletes the child event itself, so only the end event is deleted here.
          n.items.push_back(node(child));
        }
        --depth_;
        break;
      case YAML_MAPPING_START_EVENT:
        enter(e.start_mark);
        n.kind = YamlNode::Kind::Mapping;
        anchor = e.data.mapping_start.anchor;
        for (;;) {
          yaml_event_t key = next();
          if (key.type == YAML_MAPPING_END_EVENT) {
            yaml_event_delete(&key);
            break;
          }
          // Keys go through node too, so a key may be a collection or an alias. The value's first
          // event is read only once the key's subtree is complete.
          YamlNode k = node(key);
          YamlNode v = node(next());
          n.entries.emplace_back(std::move(k), std::move(v));
        }
        --depth_;
        break;
      default:
        throw ChainedError("unexpected YAML event" + at(e.start_mark));
    }
    // Each scalar or collection counts once, after its children, so by now nodes_ includes the
    // whole subtree.
    if (++nodes_ > kMaxNodes) throw ChainedError("repetition limit exceeded");
    // An anchor is stored only once its node is complete, so an alias inside its own anchor is
    // reported as unknown. A reused anchor name replaces the earlier entry.
    if (anchor != nullptr) anchors_[reinterpret_cast<const char*>(anchor)] = {n, size_of(n)};
    return n;
  }

  // With kMaxDepth at 128, the 129th nested collection throws, reporting the position of its own
  // start event.
  void enter(const yaml_mark_t& mark) {
    if (++depth_ > kMaxDepth) {
      throw ChainedError("nesting deeper than " + std::to_string(kMaxDepth) + " levels" + at(mark));
    }
  }

  yaml_parser_t parser_;
  std::size_t depth_ = 0;
  std::map<std::string, std::pair<YamlNode, std::size_t>> anchors_;  // node, subtree size
  std::size_t nodes_ = 0;
};

// Walks the tree depth-first and throws at the first repeated scalar key. The path grows as it
// descends: "[i]" for a sequence element, ".key" for a mapping value, with no leading dot at the
// top level.
void check_duplicates(const YamlNode& n, const std::string& path) {
  auto prefix = [&] { return path.empty() ? std::string() : path + ": "; };
  if (n.kind == YamlNode::Kind::Sequence) {
    for (std::size_t i = 0; i < n.items.size(); ++i) {
      check_duplicates(n.items[i], path + "[" + std::to_string(i) + "]");
    }
    return;
  }
  if (n.kind != YamlNode::Kind::Mapping) return;
  // Every null spelling folds to one entry, so "~" and "null" clash. Otherwise only the text
  // counts, so plain 1 and quoted "1" are the same key. Sequence and mapping keys are never
  // compared.
  std::set<std::pair<bool, std::string>> seen;  // (plain null, text) of scalar keys
  for (const auto& [key, value] : n.entries) {
    if (key.is_scalar()) {
      bool null = key.is_null();
      if (!seen.emplace(null, null ? std::string() : key.text).second) {
        std::string what = null              ? "with null key"
                           : key.is_string() ? "with key `" + key.text + "`"
                                             : "with key " + key.text;
        throw ChainedError(prefix() + "duplicate entry " + what + yaml_position(key));
      }
    }
    // A non-scalar key adds nothing to the path, so errors below it carry the enclosing mapping's
    // path.
    std::string child = key.is_scalar() ? (path.empty() ? key.text : path + "." + key.text) : path;
    check_duplicates(value, child);
  }
}

}  // namespace

bool YamlNode::is_null() const {
  return kind == Kind::Scalar && plain &&
         (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
}

// A plain scalar is a string only when none of the null, boolean, integer or float tests match.
bool YamlNode::is_string() const {
  if (kind != Kind::Scalar) return false;
  if (!plain) return true;
  return !is_null() && !is_bool(text) && !is_int(text) && !is_float(text);
}

// Scans in file order, so with repeated keys the first entry wins; non-scalar keys are passed
// over.
const YamlNode* YamlNode::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k.is_scalar() && k.text == key) return &v;
  }
  return nullptr;
}

std::string describe_yaml_value(const YamlNode& n) {
  switch (n.kind) {
    case YamlNode::Kind::Sequence:
      return "sequence";
    case YamlNode::Kind::Mapping:
      return "map";
    case YamlNode::Kind::Scalar:
      break;
  }
  // Quoted scalars skip these tests, so a quoted "42" is described as string "42".
  if (n.plain) {
    if (n.is_null()) return "unit value";
    if (is_bool(n.text)) return "boolean `" + n.text + "`";
    if (is_int(n.text)) return "integer `" + n.text + "`";
    if (is_float(n.text)) return "floating point `" + n.text + "`";
  }
  return "string \"" + n.text + "\"";
}

std::string yaml_position(const YamlNode& node) { return at(node.line, node.column); }

// read sees the first document before the next event is parsed. An error thrown by read therefore
// comes before a syntax error or second document later in the text.
void read_yaml_document(std::string_view text, const std::function<void(YamlNode&)>& read) {
  Builder builder(text);
  YamlNode document = builder.first_document();
  read(document);
  builder.refuse_second_document();
}

YamlNode parse_yaml_document(std::string_view text) {
  YamlNode document;
  read_yaml_document(text, [&](YamlNode& first) { document = std::move(first); });
  return document;
}

void refuse_duplicate_keys(const YamlNode& node) { check_duplicates(node, ""); }

}  // namespace vorb::render
