#pragma once

// The netrc grammar as Python's `netrc` module reads it, which is what MLflow's client reads the
// file with: words between blanks, tabs and line ends, a double-quoted word with backslash escapes,
// "#" comments, and the entries "machine NAME", "default" and "macdef NAME". A macro's body is the
// lines after its name up to the first empty line, and nothing in it is an entry. Line ends are
// "\n", "\r\n" or a lone "\r".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorb::cli {

// One entry or macro of a netrc file, with where it stands in the text.
struct NetrcItem {
  enum class Kind { Machine, Default, Macro };
  Kind kind = Kind::Machine;
  std::string name;   // the host of a machine entry, "default" for the default entry, the macro's
  std::string login;  // "login" (or "user"), "account" and "password" of an entry: the last given
  std::string account;
  std::string password;
  std::vector<std::string> body;  // a macro's lines, each ending in "\n"
  std::size_t begin = 0;          // offset of the keyword
  std::size_t end = 0;  // offset after the entry's last word; a macro's: after its empty line

  // Whether two items say the same, wherever they stand.
  bool same_as(const NetrcItem& other) const {
    return kind == other.kind && name == other.name && login == other.login &&
           account == other.account && password == other.password && body == other.body;
  }
};

// Where the reader gave up on a text, and why ("unexpected word \"x\"").
struct NetrcSyntaxError {
  std::size_t line = 0;  // 1-based
  std::string reason;
};

struct NetrcFile {
  std::vector<NetrcItem> items;  // in the order of the text; up to the error when there is one
  std::optional<NetrcSyntaxError> error;
};

// Reads `text` as Python's reader does, word for word, its quirks included. A word beginning with
// "#" is skipped; it hides the rest of its line only when no line end stands between it and the
// character that ended the word before, nor right after it, and between entries only when it is
// "#" alone. So after an empty line the words of a comment are read as words. A quoted empty word
// ends the reading, as the end of the text would.
NetrcFile parse_netrc(std::string_view text);

// The name under which a reader keys an entry: the host of a machine entry, "default" for the
// default entry (the two share one table there). None for a macro.
std::optional<std::string_view> netrc_entry_key(const NetrcItem& item);

// The offset at which the line holding `offset` begins.
std::size_t netrc_line_start(std::string_view text, std::size_t offset);

}  // namespace vorb::cli
