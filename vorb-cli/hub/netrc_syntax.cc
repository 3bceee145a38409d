/*
 * Reads netrc text into entries and macros, each with the byte offsets where it starts and ends,
 * so callers can work on the exact spans of the original text. The Lexer hands words and whole
 * lines to parse_netrc, which turns "machine", "default" and "macdef" into items and stops at the
 * first word it can't place, reporting a 1-based line counted from the raw text. netrc_entry_key
 * and netrc_line_start are small helpers over those items and offsets.
 */
#include "vorb-cli/hub/netrc_syntax.h"

#include "vorb-base/strict_json.h"

namespace vorb::cli {
namespace {

// read_char returns bytes as unsigned char, 0 to 255, so -1 never collides with a real byte.
constexpr int kEnd = -1;

// A word and the bytes it was read from (a quoted word's quotes included).
struct Word {
  std::string value;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The reader's lexer, one character at a time. Python reads the file with universal newlines, so
// "\r\n" and a lone "\r" are read as one "\n"; its line count moves only when the lexer itself
// reads a line end, never when a comment or a macro line is skipped, and its comment rule depends
// on that count, which `line_ends` keeps in the same way.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::size_t offset() const { return pos_; }
  std::size_t line_ends() const { return line_ends_; }

  // A pushed-back word is returned first. At the end of the text the result has an empty value and
  // begin equal to end, which is how callers tell it from a quoted "".
  Word next_word() {
    if (pushed_) {
      Word word = std::move(*pushed_);
      pushed_.reset();
      return word;
    }
    Word word;
    for (;;) {
      // Reset on each pass, so the blanks skipped before a word are not part of its span.
      word.begin = pos_;
      int c = read_char();
      if (c == kEnd) break;
      if (is_space(c)) continue;
      if (c == '"') {
        while ((c = read_char()) != kEnd) {
          if (c == '"') break;
          // A backslash takes the next character literally, a quote included. A backslash as the
          // last byte adds nothing.
          if (c == '\\') c = read_char();
          if (c != kEnd) word.value += static_cast<char>(c);
        }
        word.end = pos_;
        return word;
      }
      for (;;) {
        if (c == '\\') c = read_char();
        if (c != kEnd) word.value += static_cast<char>(c);
        // Set before the next character is read, so the span leaves out the blank that ends the
        // word: in "ab c", "ab" spans 0 to 2.
        word.end = pos_;
        c = read_char();
        if (c == kEnd || is_space(c)) return word;
      }
    }
    word.end = pos_;
    return word;
  }

  void push_back(Word word) { pushed_ = std::move(word); }

  // The rest of the current line, its line end read as "\n"; empty at the end of the text.
  std::string read_line() {
    std::string line;
    // Line ends read here are not counted in line_ends_, because the reader's own count skips the
    // lines it discards.
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '\r') {
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        c = '\n';
      }
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

 private:
  // "\r" never reaches this, because read_char has already turned it into "\n".
  static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n'; }

  int read_char() {
    if (pos_ >= text_.size()) return kEnd;
    char c = text_[pos_++];
    if (c == '\r') {
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      c = '\n';
    }
    if (c == '\n') ++line_ends_;
    return static_cast<unsigned char>(c);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ends_ = 0;
  std::optional<Word> pushed_;
};

std::size_t line_number(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++line;
  }
  return line;
}

// The empty word from the end of the text counts as a keyword, so it ends an entry and is pushed
// back, and the outer loop then stops.
bool is_keyword(std::string_view word) {
  return word.empty() || word == "machine" || word == "default" || word == "macdef";
}

}  // namespace

NetrcFile parse_netrc(std::string_view text) {
  NetrcFile file;
  Lexer lexer(text);
  auto fail = [&](std::size_t offset, std::string reason) {
    file.error = NetrcSyntaxError{line_number(text, offset), std::move(reason)};
    return file;
  };
  for (;;) {
    std::size_t line_ends = lexer.line_ends();
    Word keyword = lexer.next_word();
    if (keyword.value.empty()) return file;
    if (keyword.value.front() == '#') {
      // line_ends was taken before the word was read, so an unchanged count means no line end came
      // before the "#" or right after it.
      if (lexer.line_ends() == line_ends && keyword.value.size() == 1) lexer.read_line();
      continue;
    }
    NetrcItem item;
    item.begin = keyword.begin;
    if (keyword.value == "machine") {
      item.kind = NetrcItem::Kind::Machine;
      item.name = lexer.next_word().value;
    } else if (keyword.value == "default") {
      item.kind = NetrcItem::Kind::Default;
      item.name = "default";
    } else if (keyword.value == "macdef") {
      item.kind = NetrcItem::Kind::Macro;
      item.name = lexer.next_word().value;
      for (;;) {
        std::string line = lexer.read_line();
        // An empty result means the text ran out before the empty line that closes the macro.
        if (line.empty()) {
          return fail(keyword.begin,
                      "the macro " + base::debug_quote(item.name) + " has no empty line to end it");
        }
        if (line == "\n") break;
        item.body.push_back(std::move(line));
      }
      item.end = lexer.offset();
      file.items.push_back(std::move(item));
      continue;
    } else {
      return fail(keyword.begin, "unexpected word " + base::debug_quote(keyword.value));
    }
    // "machine" at the end of the text, or followed by "", has no name.
    if (item.name.empty()) {
      return fail(keyword.begin, base::debug_quote(keyword.value) + " without a name");
    }
    item.end = keyword.end;
    for (;;) {
      std::size_t before = lexer.line_ends();
      Word word = lexer.next_word();
      if (!word.value.empty() && word.value.front() == '#') {
        // Inside an entry, any word starting with "#" hides the rest of its line when no line end
        // was crossed, not only "#" alone.
        if (lexer.line_ends() == before) lexer.read_line();
        continue;
      }
      if (is_keyword(word.value)) {
        lexer.push_back(std::move(word));
        break;
      }
      std::string* field = word.value == "login" || word.value == "user" ? &item.login
                           : word.value == "account"                     ? &item.account
                           : word.value == "password"                    ? &item.password
                                                                         : nullptr;
      if (field == nullptr) {
        return fail(word.begin, "unexpected word " + base::debug_quote(word.value));
      }
      Word value = lexer.next_word();
      *field = value.value;
      // A missing value at the end of the text leaves the entry ending after the field's name. A
      // quoted "" ends it after its quotes.
      item.end = value.value.empty() && value.end == value.begin ? word.end : value.end;
    }
    file.items.push_back(std::move(item));
  }
}

std::optional<std::string_view> netrc_entry_key(const NetrcItem& item) {
  if (item.kind == NetrcItem::Kind::Macro) return std::nullopt;
  return std::string_view(item.name);
}

// Stops after either "\n" or "\r", so lines ending in "\r\n" and lines ending in a lone "\r" are
// both handled.
std::size_t netrc_line_start(std::string_view text, std::size_t offset) {
  while (offset > 0 && text[offset - 1] != '\n' && text[offset - 1] != '\r') --offset;
  return offset;
}

}  // namespace vorb::cli
