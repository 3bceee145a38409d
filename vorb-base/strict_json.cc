/*
 * Parses JSON text into a JsonValue tree and reads typed values out of it, with every error
 * carrying a line and column. CountingIterator feeds the text to nlohmann's SAX parser and
 * advances a shared Tracker with each byte pulled. TreeBuilder reads that position at each event,
 * stamping values and keys, and turns parser failures into JsonError. After parse_json has built
 * the tree, read_record, require_fields and the read_json_* functions check kinds and ranges. They
 * throw messages of the form "invalid type: …, expected …" at the end position of the offending
 * value.
 */
#include "vorb-base/strict_json.h"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>

namespace vorb::base {
namespace {

// Follows the parser through the text so that every SAX event knows where it stands. nlohmann's
// SAX interface reports no positions of its own.
struct Tracker {
  // Advanced by CountingIterator and read by TreeBuilder, so each event sees the position just
  // past the bytes the parser has consumed so far.
  JsonPosition position;
};

// Copies share one Tracker pointer, so the copy that postfix increment returns still counts each
// step exactly once.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, Tracker* tracker) : at_(at), tracker_(tracker) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    // For "a\nb", reading 'a' gives column 1, '\n' moves to the next line with column 0, and 'b'
    // gives column 1 again.
    if (*at_ == '\n') {
      ++tracker_->position.line;
      tracker_->position.column = 0;
    } else {
      ++tracker_->position.column;
    }
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only the byte pointer is compared, so parse_json's two iterators meet at the end of the text
  // whatever their tracker.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  Tracker* tracker_;
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // open throws once this many containers are already open, so a 129th level of nesting is
  // refused.
  static constexpr std::size_t kMaxDepth = 128;

  explicit TreeBuilder(Tracker* tracker) : tracker_(tracker) {}

  bool null() override { return add(JsonValue{}); }
  bool boolean(bool value) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Boolean;
    v.boolean = value;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t value) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Integer;
    v.integer = value;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Unsigned;
    v.unsigned_integer = value;
    return add(std::move(v));
  }
  bool number_float(number_float_t value, const string_t&) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Float;
    v.number = value;
    return add(std::move(v));
  }
  bool string(string_t& value) override {
    JsonValue v;
    v.kind = JsonValue::Kind::String;
    v.string = std::move(value);
    return add(std::move(v));
  }
  // Returning false makes the parser stop.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Object;
    return open(std::move(v));
  }
  // Held until the member's value arrives, when place consumes it. The recorded position is just
  // past the key, where duplicate and unknown field errors point.
  bool key(string_t& value) override {
    pending_key_ = std::move(value);
    pending_key_position_ = tracker_->position;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Array;
    return open(std::move(v));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 1: <reason>", or
    // "[json.exception.out_of_range.406] <reason>" for a number past the range of a double.
    std::string reason = e.what();
    if (reason.starts_with("[json.exception.")) {
      std::size_t close = reason.find("] ");
      if (close != std::string::npos) reason.erase(0, close + 2);
    }
    if (reason.starts_with("parse error")) {
      std::size_t colon = reason.find(": ");
      if (colon != std::string::npos) reason.erase(0, colon + 2);
    }
    throw JsonError(reason, tracker_->position);
  }

  JsonValue take() { return std::move(root_); }

 private:
  // Returns the address of the stored value so open can push it. That address stays valid because
  // only the container on top of the stack is ever appended to, and its ancestors' vectors are
  // untouched while it is open.
  JsonValue* place(JsonValue value) {
    // For scalars this is the position after the token; for containers close overwrites it with
    // the position after the closing bracket.
    value.end = tracker_->position;
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& parent = *stack_.back();
    if (parent.kind == JsonValue::Kind::Array) {
      parent.elements.push_back(std::move(value));
      return &parent.elements.back();
    }
    parent.members.push_back(JsonMember{std::move(pending_key_), std::move(value)});
    // Kept at the same index as members, which read_record relies on to point errors at a key.
    parent.key_positions.push_back(pending_key_position_);
    return &parent.members.back().value;
  }
  bool add(JsonValue value) {
    place(std::move(value));
    return true;
  }
  bool open(JsonValue value) {
    // Deeper documents are refused: records are shallow, and the tree is freed recursively.
    if (stack_.size() >= kMaxDepth) throw JsonError("recursion limit exceeded", tracker_->position);
    stack_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    stack_.back()->end = tracker_->position;
    stack_.pop_back();
    return true;
  }

  Tracker* tracker_;
  JsonValue root_;
  std::vector<JsonValue*> stack_;
  std::string pending_key_;
  JsonPosition pending_key_position_;
};

// For 3 elements and a shape named Foo with 2 fields this gives "invalid length 3, expected struct
// Foo with 2 elements", and "element" when there is one field.
std::string record_length_message(std::size_t found, const RecordShape& shape) {
  return "invalid length " + std::to_string(found) + ", expected struct " +
         std::string(shape.name) + " with " + std::to_string(shape.fields().size()) +
         (shape.fields().size() == 1 ? " element" : " elements");
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    char hex[16];
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\u{%x}", c);
      out += hex;
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
      out += hex;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Three or more names give "one of `a`, `b`, `c`". An empty list gives a sentence instead of a
// name.
std::string expected_names(std::span<const std::string_view> names) {
  if (names.empty()) return "there are no fields";
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) {
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// The message appends " at line L column C" to the reason, which is also kept alone.
JsonError::JsonError(std::string reason, JsonPosition position)
    : ChainedError(reason + " at line " + std::to_string(position.line) + " column " +
                   std::to_string(position.column)),
      reason_(std::move(reason)),
      position_(position) {}

JsonValue parse_json(std::string_view text) {
  // The underlying parser skips a leading byte order mark; JSON text has none, so it is refused
  // like any other byte that cannot begin a value.
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw JsonError("syntax error while parsing value - a byte order mark is not JSON", {1, 1});
  }
  // The tracker is shared by both iterators and the builder, so it must outlive the parse.
  Tracker tracker;
  TreeBuilder builder(&tracker);
  CountingIterator first(text.data(), &tracker);
  CountingIterator last(text.data() + text.size(), &tracker);
  // Failures reach the caller as JsonError thrown from parse_error or open, so the boolean result
  // is not consulted.
  nlohmann::json::sax_parse(first, last, &builder);
  return builder.take();
}

std::string describe_json(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Boolean:
      return std::string("boolean `") + (value.boolean ? "true" : "false") + "`";
    case JsonValue::Kind::Integer:
      return "integer `" + std::to_string(value.integer) + "`";
    case JsonValue::Kind::Unsigned:
      return "integer `" + std::to_string(value.unsigned_integer) + "`";
    // to_chars prints 2.0 as "2", so ".0" is appended. "1e+300" already has an 'e', and "inf" and
    // "nan" contain 'n', so they are left as they are.
    case JsonValue::Kind::Float: {
      char buffer[64];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, value.number);
      std::string text(buffer, r.ptr);
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case JsonValue::Kind::String:
      return "string " + debug_quote(value.string);
    case JsonValue::Kind::Array:
      return "sequence";
    case JsonValue::Kind::Object:
      return "map";
  }
  return "null";
}

// Points at the end of the offending value.
void throw_invalid_type(const JsonValue& value, std::string_view expected) {
  throw JsonError("invalid type: " + describe_json(value) + ", expected " + std::string(expected),
                  value.end);
}

// Object members are matched to the shape's fields by linear search. Unknown keys are refused or
// skipped according to shape.unknown, and a repeated key is refused at its key position. An array
// is read by position only when the shape allows it. For fields {a,b,c} and [1,2], read is called
// for 0 and 1 and the result is {true,true,false}. Missing fields are left for require_fields to
// judge.
std::vector<bool> read_record(const JsonValue& value, const RecordShape& shape,
                              const std::function<void(std::size_t, const JsonValue&)>& read) {
  const std::span<const std::string_view> fields = shape.fields();
  std::vector<bool> present(fields.size(), false);
  if (value.kind == JsonValue::Kind::Object) {
    for (std::size_t m = 0; m < value.members.size(); ++m) {
      const auto& [key, member] = value.members[m];
      std::size_t i = 0;
      while (i < fields.size() && fields[i] != key) ++i;
      if (i == fields.size()) {
        if (shape.unknown == UnknownFields::Refuse) {
          throw JsonError("unknown field `" + key + "`, expected " + expected_names(fields),
                          value.key_positions[m]);
        }
        continue;
      }
      if (present[i]) throw JsonError("duplicate field `" + key + "`", value.key_positions[m]);
      present[i] = true;
      read(i, member);
    }
  } else if (value.kind == JsonValue::Kind::Array && shape.positional == Positional::Accept) {
    // Only arrays longer than the shape are refused here; shorter ones show up as absent trailing
    // fields.
    if (value.elements.size() > fields.size()) {
      throw JsonError(record_length_message(value.elements.size(), shape), value.end);
    }
    for (std::size_t i = 0; i < value.elements.size(); ++i) {
      present[i] = true;
      read(i, value.elements[i]);
    }
  } else {
    throw_invalid_type(value, "struct " + std::string(shape.name));
  }
  return present;
}

// A positional record has no keys to name, so a missing field is reported as a wrong length, e.g.
// one element for a two-field Foo gives "invalid length 1, expected struct Foo with 2 elements".
void throw_missing_field(const JsonValue& record, const RecordShape& shape, std::size_t field) {
  if (record.kind == JsonValue::Kind::Array) {
    throw JsonError(record_length_message(record.elements.size(), shape), record.end);
  }
  throw JsonError("missing field `" + std::string(shape.fields()[field]) + "`", record.end);
}

// Only the first `count` fields are required, so later ones are optional. `count` must not exceed
// present.size().
void require_fields(const JsonValue& record, const RecordShape& shape,
                    const std::vector<bool>& present, std::size_t count) {
  for (std::size_t field = 0; field < count; ++field) {
    if (!present[field]) throw_missing_field(record, shape, field);
  }
}

std::string read_json_string(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::String) throw_invalid_type(value, "a string");
  return value.string;
}

// Null gives nullopt; any other kind must be a string.
std::optional<std::string> read_json_optional_string(const JsonValue& value) {
  if (value.kind == JsonValue::Kind::Null) return std::nullopt;
  return read_json_string(value);
}

bool read_json_bool(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::Boolean) throw_invalid_type(value, "a boolean");
  return value.boolean;
}

namespace {

// A negative integer is an "invalid value" rather than a wrong type, and a float is "invalid
// type". For u8, 300 gives "invalid value: integer `300`, expected u8".
std::uint64_t read_unsigned(const JsonValue& value, std::uint64_t max, std::string_view name) {
  std::uint64_t n = 0;
  if (value.kind == JsonValue::Kind::Unsigned) {
    n = value.unsigned_integer;
  } else if (value.kind == JsonValue::Kind::Integer && value.integer >= 0) {
    n = static_cast<std::uint64_t>(value.integer);
  } else if (value.kind == JsonValue::Kind::Integer) {
    throw JsonError("invalid value: " + describe_json(value) + ", expected " + std::string(name),
                    value.end);
  } else {
    throw_invalid_type(value, name);
  }
  if (n > max) {
    throw JsonError("invalid value: " + describe_json(value) + ", expected " + std::string(name),
                    value.end);
  }
  return n;
}

}  // namespace

std::uint64_t read_json_u64(const JsonValue& value) {
  return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::int64_t read_json_i64(const JsonValue& value) {
  // nlohmann reports non-negative integers as Unsigned, so that kind must be range-checked against
  // the i64 maximum.
  if (value.kind == JsonValue::Kind::Integer) return value.integer;
  if (value.kind == JsonValue::Kind::Unsigned) {
    if (value.unsigned_integer <=
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value.unsigned_integer);
    throw JsonError("invalid value: " + describe_json(value) + ", expected i64", value.end);
  }
  throw_invalid_type(value, "i64");
}

std::uint32_t read_json_u32(const JsonValue& value) {
  // The cast cannot truncate because read_unsigned has already capped the value at the u32
  // maximum.
  return static_cast<std::uint32_t>(
      read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32"));
}

std::uint8_t read_json_u8(const JsonValue& value) {
  return static_cast<std::uint8_t>(read_unsigned(value, 255, "u8"));
}

// Integers are accepted and converted, so a u64 above 2^53 may round.
double read_json_f64(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Float:
      return value.number;
    case JsonValue::Kind::Integer:
      return static_cast<double>(value.integer);
    case JsonValue::Kind::Unsigned:
      return static_cast<double>(value.unsigned_integer);
    default:
      throw_invalid_type(value, "f64");
  }
}

void read_json_array(const JsonValue& value, const std::function<void(const JsonValue&)>& read) {
  if (value.kind != JsonValue::Kind::Array) throw_invalid_type(value, "a sequence");
  for (const JsonValue& element : value.elements) read(element);
}

// The first non-string element throws at its own end position, and nothing is returned.
std::vector<std::string> read_json_strings(const JsonValue& value) {
  std::vector<std::string> out;
  read_json_array(value, [&](const JsonValue& e) { out.push_back(read_json_string(e)); });
  return out;
}

}  // namespace vorb::base
