#include "vorb-render/manifest_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vorb-base/error.h"

namespace vorb::render {
namespace {

// More text between two values than the reader takes, or a file that failed while it was read:
// ends the parse.
struct StopReading {};

// The file, read through a fixed buffer, with the count of bytes read since the last scalar value
// or key ended. The parser keeps every byte it reads from the start of one scalar or key to the
// start of the next (brackets, commas and white space included) for its messages, so that count,
// not the length of one token, is what bounds its memory.
class ByteSource {
 public:
  explicit ByteSource(int fd) : fd_(fd), buffer_(kBuffer) {}

  bool at_end() {
    if (pos_ < len_) return false;
    if (eof_) return true;
    ssize_t n;
    while ((n = ::read(fd_, buffer_.data(), buffer_.size())) < 0 && errno == EINTR) {
    }
    if (n < 0) throw StopReading{};
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    eof_ = n == 0;
    return eof_;
  }
  char current() const { return buffer_[pos_]; }
  void advance() {
    ++pos_;
    if (++since_token_ > kManifestTokenLimit) throw StopReading{};
  }
  void value_read() { since_token_ = 0; }

 private:
  static constexpr std::size_t kBuffer = 64 << 10;
  int fd_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  std::size_t since_token_ = 0;
};

// An input iterator over a ByteSource; the default one is the end.
class ByteIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  ByteIterator() = default;
  explicit ByteIterator(ByteSource* source) : source_(source) {}
  char operator*() const { return source_->current(); }
  ByteIterator& operator++() {
    source_->advance();
    return *this;
  }
  ByteIterator operator++(int) {
    ByteIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const ByteIterator& other) const { return ended() == other.ended(); }

 private:
  bool ended() const { return source_ == nullptr || source_->at_end(); }
  ByteSource* source_ = nullptr;
};

// Follows the document's structure without building it: only the members the listing needs are
// looked at, each the first of its name in its object.
class ListingReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  ListingReader(ByteSource* source, const std::function<void(std::string_view)>& listed)
      : source_(source), listed_(listed) {}

  bool null() override { return scalar(false, false, {}); }
  bool boolean(bool) override { return scalar(false, false, {}); }
  bool number_integer(number_integer_t value) override { return scalar(value == 1, false, {}); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value == 1, false, {}); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false, false, {}); }
  bool string(string_t& value) override { return scalar(false, true, value); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool key(string_t& name) override {
    source_->value_read();
    Level& level = stack_.back();
    level.member = Role::None;
    auto first = [&](const char* wanted, unsigned bit, Role role) {
      if (name != wanted || (level.seen & bit)) return;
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
    return true;
  }

  // Whether the whole document was a manifest, once the parse has ended.
  bool valid() const {
    return schema_ok_ && project_ok_ && listing_ok_[0] == State::Good &&
           listing_ok_[1] == State::Good;
  }

 private:
  // What a value is to the listing, from where it stands.
  enum class Role { None, Root, Schema, Project, Pages, Assets, PageRecord, AssetRecord, Listed };
  enum class State { Absent, Good, Bad };
  struct Level {
    Role role = Role::None;    // the container's own role
    Role member = Role::None;  // an object's current member's role
    unsigned seen = 0;         // the members already met that only count once
    bool found = false;        // a record: its listed member was a string
  };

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

  State& listing(bool pages) { return listing_ok_[pages ? 0 : 1]; }
  bool page_side() const { return stack_.size() >= 2 && stack_[1].role == Role::Pages; }

  bool scalar(bool one, bool is_string, std::string_view text) {
    source_->value_read();
    switch (next_role()) {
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
        listing(next_role() == Role::Pages) = State::Bad;
        break;
      case Role::PageRecord:
      case Role::AssetRecord:
        listing(next_role() == Role::PageRecord) = State::Bad;
        break;
      case Role::Listed:
        if (!is_string) {
          listing(page_side()) = State::Bad;
          break;
        }
        stack_.back().found = true;
        listed_((page_side() ? "pages/" : "assets/") + std::string(text));
        break;
      case Role::None:
        break;
    }
    return true;
  }

  bool open(bool object) {
    if (stack_.size() >= kMaxDepth) return false;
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
    stack_.push_back(Level{role});
    return true;
  }

  bool close() {
    const Level ended = stack_.back();
    stack_.pop_back();
    if ((ended.role == Role::PageRecord || ended.role == Role::AssetRecord) && !ended.found)
      listing(ended.role == Role::PageRecord) = State::Bad;
    return true;
  }

  ByteSource* source_;
  const std::function<void(std::string_view)>& listed_;
  std::vector<Level> stack_;
  bool schema_ok_ = false, project_ok_ = false;
  State listing_ok_[2] = {State::Absent, State::Absent};  // pages, assets
};

}  // namespace

bool read_manifest_listing(const std::filesystem::path& path,
                           const std::function<void(std::string_view file)>& listed) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (base::is_resource_shortage(errno)) throw base::os_error(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ByteSource source(fd);
  ListingReader reader(&source, listed);
  try {
    // The parser skips a byte order mark; a manifest of ours has none, so it is no manifest.
    ByteIterator first(&source);
    if (!source.at_end() && static_cast<unsigned char>(source.current()) == 0xEF) return false;
    if (!nlohmann::json::sax_parse(first, ByteIterator(), &reader)) return false;
  } catch (const StopReading&) {
    return false;
  }
  return reader.valid();
}

}  // namespace vorb::render
