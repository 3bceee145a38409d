#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorb-base/error.h"

namespace vorb::base {

// Where the reader stood when it finished a token: 1-based line, and the count of bytes read on
// that line (0 before the first byte of a line).
struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// A malformed document or a record that does not fit: the message, then " at line L column C".
class JsonError : public ChainedError {
 public:
  JsonError(std::string reason, JsonPosition position);
  const std::string& reason() const { return reason_; }
  JsonPosition position() const { return position_; }

 private:
  std::string reason_;
  JsonPosition position_;
};

struct JsonMember;

// A parsed JSON value that keeps what a strict record reader needs: members in document order with
// repeats, and the position at which each value and key ended.
struct JsonValue {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double number = 0;
  std::string string;
  std::vector<JsonValue> elements;
  std::vector<JsonMember> members;
  std::vector<JsonPosition> key_positions;  // one per member
  JsonPosition end;                         // the position after the value's last token
};

// One member of an object: its key and its value.
struct JsonMember {
  std::string key;
  JsonValue value;
};

// Parses one JSON document (only white space may precede or follow it; a byte order mark is
// refused). Strings must be valid UTF-8; arrays
// and objects nest at most 128 deep. Throws JsonError with the parser's message and position.
JsonValue parse_json(std::string_view text);

// How a record treats members that it does not declare.
enum class UnknownFields { Skip, Refuse };

// Whether a record may also be given as an array of its fields in declaration order.
enum class Positional { Accept, Refuse };

// The shape of a record: its name for messages ("MathSetup" reads "struct MathSetup") and its
// field names in declaration order. A fixed array, so that shapes are constants made when the
// program is compiled: no work and no allocation at each start.
struct RecordShape {
  static constexpr std::size_t kMaxFields = 16;
  std::string_view name;
  std::array<std::string_view, kMaxFields> declared;  // the fields, then empty names
  UnknownFields unknown = UnknownFields::Skip;
  Positional positional = Positional::Accept;

  constexpr std::span<const std::string_view> fields() const {
    std::size_t n = 0;
    while (n < kMaxFields && !declared[n].empty()) ++n;
    return {declared.data(), n};
  }
};

// Reads `value` as a record. An object is read by key in document order: `read` is called with the
// field's index and value for each declared key; a declared key given twice is refused with
// "duplicate field `{}`", an undeclared one skipped or refused ("unknown field `{}`, expected {}").
// An array is read by position (more elements than fields are refused) unless the shape refuses
// that form. Any other value is refused with "invalid type: {}, expected struct {}". Returns which
// fields were present.
std::vector<bool> read_record(const JsonValue& value, const RecordShape& shape,
                              const std::function<void(std::size_t, const JsonValue&)>& read);

// Throws the error for an absent required field: "missing field `{}`" for an object, "invalid
// length {}, expected struct {} with {} elements" for an array.
[[noreturn]] void throw_missing_field(const JsonValue& record, const RecordShape& shape,
                                      std::size_t field);

// The record's first `count` fields are required: throws throw_missing_field's error for the
// first of them that read_record did not find (`present` is its result).
void require_fields(const JsonValue& record, const RecordShape& shape,
                    const std::vector<bool>& present, std::size_t count);

// Throws "invalid type: {found}, expected {expected}" at the value's position.
[[noreturn]] void throw_invalid_type(const JsonValue& value, std::string_view expected);

// `text` in double quotes with quotes, backslashes and control characters escaped ("\n", "\u{1}"):
// how messages quote a found text.
std::string debug_quote(std::string_view text);

// How messages list names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`" ("there are no fields" for
// none).
std::string expected_names(std::span<const std::string_view> names);

// "string \"x\"", "integer `1`", "floating point `1.5`", "boolean `true`", "null", "sequence",
// "map".
std::string describe_json(const JsonValue& value);

// Typed readers; each refuses another kind with throw_invalid_type.
std::string read_json_string(const JsonValue& value);                          // "a string"
std::optional<std::string> read_json_optional_string(const JsonValue& value);  // null gives none
bool read_json_bool(const JsonValue& value);                                   // "a boolean"
std::uint64_t read_json_u64(const JsonValue& value);                           // "u64"
std::int64_t read_json_i64(const JsonValue& value);                            // "i64"
std::uint32_t read_json_u32(const JsonValue& value);                           // "u32"
std::uint8_t read_json_u8(const JsonValue& value);                             // "u8"
double read_json_f64(const JsonValue& value);                                  // "f64"
std::vector<std::string> read_json_strings(const JsonValue& value);            // "a sequence"
// An array element by element, each through `read`.
void read_json_array(const JsonValue& value,
                     const std::function<void(const JsonValue&)>& read);  // "a sequence"

}  // namespace vorb::base
