#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorb::filter {

// A pull reader over JSON text held in memory: the caller asks for the value it expects next and
// the cursor reads it in place, so a document becomes a tree of its own without an intermediate
// JSON tree. Any fault throws vorb::base::ChainedError; syntax faults read
// "not valid JSON: {what} at line {l}, column {c}". The text must be valid UTF-8.
class JsonCursor {
 public:
  enum class Kind { Object, Array, String, Number, True, False, Null, End, Invalid };

  explicit JsonCursor(std::string_view text) : text_(text) {}

  // The kind of the next value, after white space.
  Kind peek();
  // "an object", "an array", ... for messages.
  static const char* describe(Kind kind);

  // Arrays: begin_array() consumes "[" (refusing anything else as `what`), then next_element()
  // is true before each element and false (consuming "]") after the last. The value in between
  // must be read or skipped whole.
  void begin_array(std::string_view what);
  bool next_element();

  // Objects: begin_object() consumes "{", then next_member() is true before each member, leaving
  // its key in `key` and the cursor at its value, and false (consuming "}") after the last.
  void begin_object(std::string_view what);
  bool next_member(std::string& key);

  std::string read_string(std::string_view what);
  int64_t read_integer(std::string_view what);
  double read_number(std::string_view what);
  bool read_bool(std::string_view what);
  bool read_null();  // true (and consumed) when the next value is null
  void skip_value();

  // Ends the text: only white space may follow.
  void expect_end();

  size_t position() const { return pos_; }
  void seek(size_t position) { pos_ = position; }

  [[noreturn]] void refuse_syntax(std::string_view what) const;
  [[noreturn]] void refuse_kind(std::string_view what, std::string_view expected);

 private:
  // Inline, and first testing for the usual case: Pandoc writes its JSON without white space.
  void skip_white_space() {
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') return;
    skip_white_space_run();
  }
  void skip_white_space_run();
  void expect_char(char c);
  void skip_string();
  void skip_number();
  void skip_literal(std::string_view word);
  std::string_view number_text();

  std::string_view text_;
  size_t pos_ = 0;
  // Whether the cursor stands right after the opening bracket `open` (white space aside).
  bool just_opened(char open) const;
};

}  // namespace vorb::filter
