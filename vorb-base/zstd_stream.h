#pragma once

#include <filesystem>
#include <string_view>

namespace vorb::base {

// Writes one zstd frame to a file as a stream: the frame header declares no content size, and the
// compressor runs on the calling thread (worker threads would change the bytes). Errors are thrown
// as ChainedError with the system's or the library's text and no context.
class ZstdFileWriter {
 public:
  // Creates or truncates `file`. Throws the system's error when it cannot be created.
  ZstdFileWriter(const std::filesystem::path& file, int level);
  ~ZstdFileWriter();
  ZstdFileWriter(const ZstdFileWriter&) = delete;
  ZstdFileWriter& operator=(const ZstdFileWriter&) = delete;

  void write(std::string_view data);
  // Ends the frame, flushes and closes the file.
  void finish();

 private:
  void drain_output(std::size_t produced);
  void flush_buffer();

  int fd_ = -1;
  void* cctx_ = nullptr;
  char buffer_[8192];
  std::size_t buffered_ = 0;
};

}  // namespace vorb::base
