#include "vorb-render/manifest_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorb-base/error.h"

namespace vorb::render {
namespace {

// A read that failed: ends the parse with the system's error.
struct ReadFailed {
  int err;
};

// The file, read through a fixed buffer, one byte at a time.
class ByteSource {
 public:
  explicit ByteSource(int fd) : fd_(fd), buffer_(kBuffer) {}

  // The next byte, or -1 at the end of the file.
  int peek() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void advance() { ++pos_; }
  // The next byte, taken; -1 at the end.
  int take() {
    int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  void skip_white_space() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) advance();
  }

 private:
  bool fill() {
    if (eof_) return false;
    ssize_t n;
    while ((n = ::read(fd_, buffer_.data(), buffer_.size())) < 0 && errno == EINTR) {
    }
    if (n < 0) throw ReadFailed{errno};
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    eof_ = n == 0;
    return !eof_;
  }

  static constexpr std::size_t kBuffer = 64 << 10;
  int fd_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// A string's text as far as the listing needs it: its first `keep` bytes, and whether there were
// more.
struct KeptText {
  std::string text;
  bool cut = false;
};

void append_kept(KeptText& out, std::size_t keep, std::string_view bytes) {
  if (out.cut) return;
  if (out.text.size() + bytes.size() > keep) {
    out.cut = true;
    out.text.clear();
    return;
  }
  out.text.append(bytes);
}

void append_utf8(KeptText& out, std::size_t keep, std::uint32_t cp) {
  char b[4];
  std::size_t n;
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  append_kept(out, keep, std::string_view(b, n));
}

// The four hexadecimal digits of a "\u" escape; none when they are not.
std::optional<std::uint32_t> hex4(ByteSource& in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int c = in.take();
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// Reads a JSON string whose opening quotation mark was taken, as JSON (RFC 8259) defines it and
// holding only well-formed UTF-8, and keeps the first `keep` bytes of its text. False for anything
// that is not such a string. However long the string, it costs at most `keep` bytes.
bool read_string(ByteSource& in, std::size_t keep, KeptText& out) {
  for (;;) {
    int c = in.take();
    if (c < 0x20) return false;  // the end of the file, or a control character
    if (c == '"') return true;
    if (c == '\\') {
      int e = in.take();
      char plain = e == '"'    ? '"'
                   : e == '\\' ? '\\'
                   : e == '/'  ? '/'
                   : e == 'b'  ? '\b'
                   : e == 'f'  ? '\f'
                   : e == 'n'  ? '\n'
                   : e == 'r'  ? '\r'
                   : e == 't'  ? '\t'
                               : '\0';
      if (plain != '\0') {
        append_kept(out, keep, std::string_view(&plain, 1));
        continue;
      }
      if (e != 'u') return false;
      auto cp = hex4(in);
      if (!cp || (*cp >= 0xDC00 && *cp <= 0xDFFF)) return false;
      if (*cp >= 0xD800 && *cp <= 0xDBFF) {
        if (in.take() != '\\' || in.take() != 'u') return false;
        auto low = hex4(in);
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
      }
      append_utf8(out, keep, *cp);
      continue;
    }
    // A UTF-8 sequence: its lead byte fixes how many bytes follow and the range of the first.
    char bytes[4] = {static_cast<char>(c)};
    int more = 0, low = 0x80, high = 0xBF;
    if (c < 0x80) {
      more = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (int i = 1; i <= more; ++i) {
      int b = in.take();
      if (b < low || b > high) return false;
      bytes[i] = static_cast<char>(b);
      low = 0x80;
      high = 0xBF;
    }
    append_kept(out, keep, std::string_view(bytes, static_cast<std::size_t>(more) + 1));
  }
}

// Reads a JSON number whose first byte is next. None when it is not one; else whether it is the
// integer 1 as written ("1", not "1.0", "1e0" or "-1"), which is what a manifest's `schema` holds.
std::optional<bool> read_number(ByteSource& in) {
  auto digits = [&] {
    std::size_t n = 0;
    for (int c = in.peek(); c >= '0' && c <= '9'; c = in.peek(), ++n) in.advance();
    return n;
  };
  const bool negative = in.peek() == '-';
  if (negative) in.advance();
  const int first = in.peek();
  bool one = !negative && first == '1';
  if (first == '0') {
    in.advance();
  } else if (first >= '1' && first <= '9') {
    if (digits() > 1) one = false;
  } else {
    return std::nullopt;
  }
  if (in.peek() == '.') {
    in.advance();
    if (digits() == 0) return std::nullopt;
    one = false;
  }
  if (in.peek() == 'e' || in.peek() == 'E') {
    in.advance();
    if (in.peek() == '+' || in.peek() == '-') in.advance();
    if (digits() == 0) return std::nullopt;
    one = false;
  }
  return one;
}

// Follows the document's structure without building it: only the members the listing needs are
// looked at, each the first of its name in its object.
class ListingReader {
 public:
  ListingReader(std::size_t longest, const std::function<void(std::string_view)>& listed)
      : longest_(longest), listed_(listed) {}

  // Parses the whole file; true when it is JSON and a manifest of ours.
  bool read(ByteSource& in);

 private:
  // What a value is to the listing, from where it stands.
  enum class Role { None, Root, Schema, Project, Pages, Assets, PageRecord, AssetRecord, Listed };
  enum class State { Absent, Good, Bad };
  struct Level {
    Role role = Role::None;    // the container's own role
    Role member = Role::None;  // an object's current member's role
    unsigned char seen = 0;    // the members already met that only count once
    bool found = false;        // a record: its listed member was a string
    bool object = false;       // an object rather than an array
  };

  // The longest key the listing looks for ("project"), and one byte more to tell it from longer.
  static constexpr std::size_t kKeyKeep = 8;

  Role next_role() const {
    if (stack_.empty()) return Role::Root;
    const Level& level = stack_.back();
    if (level.role == Role::Root || level.role == Role::PageRecord ||
        level.role == Role::AssetRecord) {
      return level.member;
    }
    if (level.role == Role::Pages) return Role::PageRecord;
    if (level.role == Role::Assets) return Role::AssetRecord;
    return Role::None;
  }

  // Whether the whole document was a manifest, once it has been read.
  bool valid() const {
    return schema_ok_ && project_ok_ && listing_ok_[0] == State::Good &&
           listing_ok_[1] == State::Good;
  }

  State& listing(bool pages) { return listing_ok_[pages ? 0 : 1]; }
  bool page_side() const { return stack_.size() >= 2 && stack_[1].role == Role::Pages; }

  void key(const KeptText& name);
  bool scalar(ByteSource& in);
  bool open(bool object);
  void close();

  std::size_t longest_;
  const std::function<void(std::string_view)>& listed_;
  std::vector<Level> stack_;
  bool schema_ok_ = false, project_ok_ = false;
  State listing_ok_[2] = {State::Absent, State::Absent};  // pages, assets
};

void ListingReader::key(const KeptText& name) {
  Level& level = stack_.back();
  level.member = Role::None;
  auto first = [&](std::string_view wanted, unsigned bit, Role role) {
    if (name.cut || name.text != wanted || (level.seen & bit)) return;
    level.seen |= bit;
    level.member = role;
  };
  if (level.role == Role::Root) {
    first("schema", 1, Role::Schema);
    first("project", 2, Role::Project);
    first("pages", 4, Role::Pages);
    first("assets", 8, Role::Assets);
  } else if (level.role == Role::PageRecord) {
    first("file", 1, Role::Listed);
  } else if (level.role == Role::AssetRecord) {
    first("path", 1, Role::Listed);
  }
}

// Reads the scalar value that starts at the next byte and notes what it means to the listing.
bool ListingReader::scalar(ByteSource& in) {
  const Role role = next_role();
  const int c = in.peek();
  bool is_string = false, one = false;
  KeptText text;
  if (c == '"') {
    in.advance();
    if (!read_string(in, role == Role::Listed ? longest_ : 0, text)) return false;
    is_string = true;
  } else if (c == 't' || c == 'f' || c == 'n') {
    const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
    for (char w : word) {
      if (in.take() != static_cast<unsigned char>(w)) return false;
    }
  } else {
    auto number = read_number(in);
    if (!number) return false;
    one = *number;
  }
  switch (role) {
    case Role::Root:
      return false;  // a document that is not an object
    case Role::Schema:
      schema_ok_ = one;
      break;
    case Role::Project:
      project_ok_ = is_string;
      break;
    case Role::Pages:
    case Role::Assets:
      listing(role == Role::Pages) = State::Bad;
      break;
    case Role::PageRecord:
    case Role::AssetRecord:
      listing(role == Role::PageRecord) = State::Bad;
      break;
    case Role::Listed:
      if (!is_string) {
        listing(page_side()) = State::Bad;
        break;
      }
      stack_.back().found = true;
      if (!text.cut) listed_((page_side() ? "pages/" : "assets/") + text.text);
      break;
    case Role::None:
      break;
  }
  return true;
}

bool ListingReader::open(bool object) {
  if (stack_.size() >= kManifestMaxDepth) return false;
  Role role = next_role();
  switch (role) {
    case Role::Root:
      if (!object) return false;
      break;
    case Role::Schema:
      schema_ok_ = false;
      role = Role::None;
      break;
    case Role::Project:
      project_ok_ = false;
      role = Role::None;
      break;
    case Role::Pages:
    case Role::Assets:
      if (object) {
        listing(role == Role::Pages) = State::Bad;
        role = Role::None;
      } else {
        listing(role == Role::Pages) = State::Good;
      }
      break;
    case Role::PageRecord:
    case Role::AssetRecord:
      if (!object) {
        listing(role == Role::PageRecord) = State::Bad;
        role = Role::None;
      }
      break;
    case Role::Listed:
      listing(page_side()) = State::Bad;
      role = Role::None;
      break;
    case Role::None:
      break;
  }
  Level level;
  level.role = role;
  level.object = object;
  stack_.push_back(level);
  return true;
}

void ListingReader::close() {
  const Level ended = stack_.back();
  stack_.pop_back();
  if ((ended.role == Role::PageRecord || ended.role == Role::AssetRecord) && !ended.found)
    listing(ended.role == Role::PageRecord) = State::Bad;
}

// The grammar of JSON (RFC 8259) as a loop over an explicit stack, so that neither nesting nor the
// length of a value costs more than the stack's levels.
bool ListingReader::read(ByteSource& in) {
  enum class Next { Value, FirstKey, Key, AfterValue };
  Next next = Next::Value;
  for (;;) {
    in.skip_white_space();
    switch (next) {
      case Next::Value: {
        const int c = in.peek();
        if (c == '{' || c == '[') {
          in.advance();
          if (!open(c == '{')) return false;
          next = c == '{' ? Next::FirstKey : Next::Value;
          if (c == '[') {
            in.skip_white_space();
            if (in.peek() == ']') {
              in.advance();
              close();
              next = Next::AfterValue;
            }
          }
          break;
        }
        if (!scalar(in)) return false;
        next = Next::AfterValue;
        break;
      }
      case Next::FirstKey:
        if (in.peek() == '}') {
          in.advance();
          close();
          next = Next::AfterValue;
          break;
        }
        [[fallthrough]];
      case Next::Key: {
        if (in.take() != '"') return false;
        KeptText name;
        if (!read_string(in, kKeyKeep, name)) return false;
        key(name);
        in.skip_white_space();
        if (in.take() != ':') return false;
        next = Next::Value;
        break;
      }
      case Next::AfterValue: {
        if (stack_.empty()) return in.peek() < 0 && valid();
        const int c = in.take();
        const bool object = stack_.back().object;
        if (c == ',') {
          next = object ? Next::Key : Next::Value;
        } else if (c == (object ? '}' : ']')) {
          close();
        } else {
          return false;
        }
        break;
      }
    }
  }
}

}  // namespace

bool read_manifest_listing(const std::filesystem::path& path, std::size_t longest,
                           const std::function<void(std::string_view file)>& listed) {
  auto failed = [&](int err) { return base::os_error(err).context("reading " + path.string()); };
  // Not blocking, and not through a link: what stands there is looked at, never waited for.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
    throw failed(errno);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw failed(errno);
  if (!S_ISREG(st.st_mode)) return false;
  ByteSource source(fd);
  ListingReader reader(longest, listed);
  try {
    return reader.read(source);
  } catch (const ReadFailed& e) {
    throw failed(e.err);
  }
}

}  // namespace vorb::render
