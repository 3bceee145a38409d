#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>

namespace vorb::cli {

// A regular file opened for an answer's body, sent from the descriptor as the client takes it
// rather than read into memory. Closed when the last holder lets go.
class FileBody {
 public:
  // The regular file at `path` (a symbolic link to one is followed); none for anything else, or
  // when it cannot be opened.
  static std::shared_ptr<const FileBody> open(const std::filesystem::path& path);

  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  int fd() const { return fd_; }
  // The size when it was opened: what the answer announces and sends.
  std::size_t size() const { return size_; }

 private:
  FileBody(int fd, std::size_t size) : fd_(fd), size_(size) {}

  int fd_;
  std::size_t size_;
};

}  // namespace vorb::cli
