#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace vorb::cli {

// An answer's body that a connection sends as its client takes it, without a copy of its own: a
// regular file, sent from its descriptor, or text that lives as long as its owner. So a client
// that does not read costs no more than the socket holds, whatever the body's size.
class SharedBody {
 public:
  // The regular file at `path` (a symbolic link to one is followed); none for anything else, or
  // when it cannot be opened.
  static std::shared_ptr<const SharedBody> open(const std::filesystem::path& path);
  // `text`, which `owner` keeps alive (none for text that lives as long as the program).
  static std::shared_ptr<const SharedBody> text(std::shared_ptr<const void> owner,
                                                std::string_view text);

  ~SharedBody();
  SharedBody(const SharedBody&) = delete;
  SharedBody& operator=(const SharedBody&) = delete;

  // The file's descriptor; -1 for text.
  int fd() const { return fd_; }
  std::string_view text() const { return text_; }
  // The file's size when it was opened, or the text's: what the answer announces and sends.
  std::size_t size() const { return size_; }

 private:
  SharedBody(int fd, std::size_t size, std::shared_ptr<const void> owner, std::string_view text)
      : fd_(fd), size_(size), owner_(std::move(owner)), text_(text) {}

  int fd_;
  std::size_t size_;
  std::shared_ptr<const void> owner_;
  std::string_view text_;
};

}  // namespace vorb::cli
