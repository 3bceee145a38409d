/*
 * Reads JSON text in a pull style, with text_ holding the input and pos_ a byte offset into it.
 * Callers ask what comes next with peek, then read a scalar, step through arrays and objects with
 * begin_array/next_element and begin_object/next_member, or skip values they do not need. Each
 * read skips white space first and advances pos_ past what it used; bad input throws ChainedError,
 * with the line and column of pos_ for syntax errors, or with the caller's `what` and the expected
 * and found kinds for type mismatches. next_element and next_member detect the first entry by
 * looking back at the previous byte, so they must follow begin_* or a fully read entry.
 */
#include "vorb-filter/json_cursor.h"

#include <charconv>
#include <cmath>
#include <string>

#include "vorb-base/error.h"
#include "vorb-base/json_text.h"
#include "vorb-base/unicode.h"

namespace vorb::filter {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void JsonCursor::refuse_syntax(std::string_view what) const {
  size_t line = 1;
  size_t column = 1;
  // Line and column both start at 1, and columns count code points rather than bytes: UTF-8
  // continuation bytes (10xxxxxx) are skipped, so a two-byte letter moves the column on by one.
  for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  throw base::ChainedError("not valid JSON: " + std::string(what) + " at line " +
                           std::to_string(line) + ", column " + std::to_string(column));
}

// End of input or a stray character becomes a syntax error with a position; a well-formed value of
// the wrong kind gives a message led by `what`, such as "x: expected a string, found a number".
void JsonCursor::refuse_kind(std::string_view what, std::string_view expected) {
  const Kind kind = peek();
  if (kind == Kind::End || kind == Kind::Invalid)
    refuse_syntax("unexpected " + std::string(describe(kind)));
  throw base::ChainedError(std::string(what) + ": expected " + std::string(expected) + ", found " +
                           describe(kind));
}

// True and False both read as "a boolean"; Invalid falls through to "character", so refuse_kind
// writes "unexpected character".
const char* JsonCursor::describe(Kind kind) {
  switch (kind) {
    case Kind::Object:
      return "an object";
    case Kind::Array:
      return "an array";
    case Kind::String:
      return "a string";
    case Kind::Number:
      return "a number";
    case Kind::True:
    case Kind::False:
      return "a boolean";
    case Kind::Null:
      return "null";
    case Kind::End:
      return "end of input";
    case Kind::Invalid:
      break;
  }
  return "character";
}

void JsonCursor::skip_white_space_run() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
    ++pos_;
  }
}

// Classifies by the first byte only; literals and numbers are checked when they are read, so
// "nope" peeks as Null and is refused later in skip_literal.
JsonCursor::Kind JsonCursor::peek() {
  skip_white_space();
  if (pos_ >= text_.size()) return Kind::End;
  switch (text_[pos_]) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 't':
      return Kind::True;
    case 'f':
      return Kind::False;
    case 'n':
      return Kind::Null;
    case '-':
      return Kind::Number;
    default:
      return is_digit(text_[pos_]) ? Kind::Number : Kind::Invalid;
  }
}

void JsonCursor::expect_char(char c) {
  skip_white_space();
  if (pos_ >= text_.size())
    refuse_syntax(std::string("expected '") + c + "' but found end of input");
  if (text_[pos_] != c) refuse_syntax(std::string("expected '") + c + "'");
  ++pos_;
}

void JsonCursor::begin_array(std::string_view what) {
  if (peek() != Kind::Array) refuse_kind(what, "an array");
  ++pos_;
}

// Looks back past white space at the previous byte: if it is `open`, the cursor is at a
// container's first entry and no comma is expected. After "[ " the first call sees '['; after the
// 1 in "[1,2]" the previous byte is '1', so a comma is required.
bool JsonCursor::just_opened(char open) const {
  size_t i = pos_;
  while (i > 0) {
    const char c = text_[i - 1];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c == open;
    --i;
  }
  return false;
}

// Returns false after consuming the closing ']', or true when an element follows, with the
// separating comma already consumed; "[]" returns false at once. After a trailing comma, as in
// "[1,]", it returns true and leaves the ']' for the element's reader to refuse.
bool JsonCursor::next_element() {
  skip_white_space();
  const bool first = just_opened('[');
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (!first) expect_char(',');
  return true;
}

void JsonCursor::begin_object(std::string_view what) {
  if (peek() != Kind::Object) refuse_kind(what, "an object");
  ++pos_;
}

// Follows the same protocol for objects, and also reads the member name and its ':', so the caller
// reads the value next; a name that is not a string is a syntax error.
bool JsonCursor::next_member(std::string& key) {
  skip_white_space();
  const bool first = just_opened('{');
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    return false;
  }
  if (!first) expect_char(',');
  if (peek() != Kind::String) refuse_syntax("expected a member name");
  key = read_string("member name");
  expect_char(':');
  return true;
}

// Copies unescaped bytes in bulk: `run` marks where the pending run starts, and it is appended
// when an escape or the closing quote is reached. Bytes from 0x80 up are copied unchanged.
std::string JsonCursor::read_string(std::string_view what) {
  if (peek() != Kind::String) refuse_kind(what, "a string");
  ++pos_;
  std::string out;
  size_t run = pos_;
  for (;;) {
    // Most bytes end nothing: one table look-up each until a quote, a backslash or a control
    // character.
    while (pos_ < text_.size() &&
           !base::kJsonStringSpecial[static_cast<unsigned char>(text_[pos_])])
      ++pos_;
    if (pos_ >= text_.size()) refuse_syntax("unterminated string");
    const char c = text_[pos_];
    if (c == '"') break;
    // Control characters below 0x20 must be written as escapes.
    if (static_cast<unsigned char>(c) < 0x20) refuse_syntax("control character in a string");
    out.append(text_.data() + run, pos_ - run);
    // A backslash as the very last byte leaves no escape letter to read.
    if (pos_ + 1 >= text_.size()) refuse_syntax("unterminated string");
    const char e = text_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&]() -> char32_t {
          if (pos_ + 4 > text_.size()) refuse_syntax("incomplete \\u escape");
          char32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = hex_value(text_[pos_ + i]);
            if (h < 0) refuse_syntax("invalid \\u escape");
            v = v * 16 + static_cast<char32_t>(h);
          }
          pos_ += 4;
          return v;
        };
        char32_t cp = hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            refuse_syntax("lone surrogate in a \\u escape");
          }
          pos_ += 2;
          const char32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) refuse_syntax("lone surrogate in a \\u escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          refuse_syntax("lone surrogate in a \\u escape");
        }
        base::append_utf8(out, cp);
        break;
      }
      default:
        // Steps back to the escape letter so the reported column points at it.
        pos_ -= 1;
        refuse_syntax("invalid escape in a string");
    }
    run = pos_;
  }
  out.append(text_.data() + run, pos_ - run);
  ++pos_;
  return out;
}

// Scans the JSON number grammar and returns the text without converting it: an optional '-', then
// either a single 0 or digits, an optional fraction with at least one digit, and an optional
// exponent with an optional sign and at least one digit. "01" stops after the "0" and leaves the
// '1' unread, while "1." and "1e" are refused.
std::string_view JsonCursor::number_text() {
  const size_t start = pos_;
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) refuse_syntax("invalid number");
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) refuse_syntax("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) refuse_syntax("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

// An exact int64 parse is tried first. "1.0" and "1e2" stop it early, so they are read as doubles
// and give 1 and 100. A fraction such as 1.5, or a magnitude of 9e18 or more, such as
// 9999999999999999999 (too large for int64), is refused.
int64_t JsonCursor::read_integer(std::string_view what) {
  if (peek() != Kind::Number) refuse_kind(what, "an integer");
  const size_t start = pos_;
  const std::string_view number = number_text();
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc() && end == number.data() + number.size()) return value;
  // A whole number written with a fraction or an exponent (1.0, 1e2) still counts.
  double d = 0;
  auto [dend, dec] = std::from_chars(number.data(), number.data() + number.size(), d);
  if (dec == std::errc() && std::trunc(d) == d && std::abs(d) < 9.0e18) {
    return static_cast<int64_t>(d);
  }
  // Rewinding lets refuse_kind peek at the number again and report "found a number".
  pos_ = start;
  refuse_kind(what, "an integer");
}

double JsonCursor::read_number(std::string_view what) {
  if (peek() != Kind::Number) refuse_kind(what, "a number");
  const size_t start = pos_;
  const std::string_view number = number_text();
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Out-of-range results are split by the sign of the exponent: "1e-400" underflows and becomes
  // 0.0, while a value with no negative exponent, such as "1e400", is refused with pos_ rewound.
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large has no finite value to write back.
    if (number.find("e-") == std::string_view::npos &&
        number.find("E-") == std::string_view::npos) {
      pos_ = start;
      throw base::ChainedError(std::string(what) + ": number out of range");
    }
    value = 0.0;
  }
  return value;
}

bool JsonCursor::read_bool(std::string_view what) {
  const Kind kind = peek();
  if (kind == Kind::True) {
    skip_literal("true");
    return true;
  }
  if (kind == Kind::False) {
    skip_literal("false");
    return false;
  }
  refuse_kind(what, "a boolean");
}

// Unlike the other reads, this one consumes nothing and returns false when the next value is not
// null, so callers can test for an optional value.
bool JsonCursor::read_null() {
  if (peek() != Kind::Null) return false;
  skip_literal("null");
  return true;
}

void JsonCursor::skip_literal(std::string_view word) {
  // substr stops at the end of the text, so a shortened word such as "tru" at the end of input is
  // refused as well; only the word's own bytes are checked, not what follows it.
  if (text_.substr(pos_, word.size()) != word) refuse_syntax("invalid literal");
  pos_ += word.size();
}

void JsonCursor::skip_string() { read_string("string"); }

// Skipping is iterative, so that no nesting depth can exhaust the stack: `open` holds the closing
// bracket of every container entered.
void JsonCursor::skip_value() {
  std::string open;
  for (;;) {
    // Each pass reads one value. Opening a non-empty container pushes its closer and goes on to
    // its first entry, after reading an object's first name and ':'. An empty container or a
    // scalar goes on to the closing loop.
    switch (peek()) {
      case Kind::Object:
        ++pos_;
        skip_white_space();
        if (pos_ < text_.size() && text_[pos_] == '}') {
          ++pos_;
          break;
        }
        open.push_back('}');
        if (peek() != Kind::String) refuse_syntax("expected a member name");
        skip_string();
        expect_char(':');
        continue;
      case Kind::Array:
        ++pos_;
        skip_white_space();
        if (pos_ < text_.size() && text_[pos_] == ']') {
          ++pos_;
          break;
        }
        open.push_back(']');
        continue;
      case Kind::String:
        skip_string();
        break;
      case Kind::Number:
        number_text();
        break;
      case Kind::True:
        skip_literal("true");
        break;
      case Kind::False:
        skip_literal("false");
        break;
      case Kind::Null:
        skip_literal("null");
        break;
      case Kind::End:
        refuse_syntax("unexpected end of input");
      case Kind::Invalid:
        refuse_syntax("unexpected character");
    }
    // A value is complete: close what ends here, then go on with the next element or member.
    for (;;) {
      if (open.empty()) return;
      skip_white_space();
      if (pos_ >= text_.size()) refuse_syntax("unexpected end of input");
      // Closers that follow pop one after another: after the 1 in {"a":[1]} the loop pops ']' then
      // '}' and returns once `open` is empty.
      if (text_[pos_] == open.back()) {
        ++pos_;
        open.pop_back();
        continue;
      }
      // Anything else must be a comma, so a mismatched closer as in "[1}" is refused here; an
      // object then needs its next member name and ':' before the outer loop reads the value.
      expect_char(',');
      if (open.back() == '}') {
        if (peek() != Kind::String) refuse_syntax("expected a member name");
        skip_string();
        expect_char(':');
      }
      break;
    }
  }
}

void JsonCursor::expect_end() {
  skip_white_space();
  // The text must hold exactly one value: anything other than white space after it is refused.
  if (pos_ != text_.size()) refuse_syntax("unexpected text after the document");
}

}  // namespace vorb::filter
