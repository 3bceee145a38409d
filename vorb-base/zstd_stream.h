#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorb::base {

// Writes one zstd frame to a file as a stream: the frame header declares no content size, and the
// library's own worker threads are not used (they would change the bytes). The compressor runs on
// one thread of this writer's, so that the caller stays responsive to an interrupt while a large
// or slow step is compressed (at level 19 setting up the compressor alone takes a tenth of a
// second, a block of hard data more): every call that waits for it throws base::Interrupted once
// an interrupt arrives (interrupt.h), leaving that step to end on its own thread. The bytes
// written do not depend on how the data is divided into calls. Errors are thrown as ChainedError
// with the system's or the library's text and no context, by the call that hands the data or by a
// later one (sync() and finish() report all of them).
class ZstdFileWriter {
 public:
  // Creates or truncates `file`. Throws the system's error when it cannot be created.
  ZstdFileWriter(const std::filesystem::path& file, int level);
  // Ends the thread without waiting for a step under way; the file is then closed once that step
  // is done. The frame is unfinished unless finish() returned.
  ~ZstdFileWriter();
  ZstdFileWriter(const ZstdFileWriter&) = delete;
  ZstdFileWriter& operator=(const ZstdFileWriter&) = delete;

  void write(std::string_view data);
  // Returns once everything written so far is compressed and its output handed to the file, or
  // throws the first error met on the way.
  void sync();
  // Ends the frame, flushes and closes the file.
  void finish();

  struct Shared;

 private:
  void hand_over();

  std::shared_ptr<Shared> shared_;
  std::string pending_;  // written, not yet handed to the compressor's thread
};

}  // namespace vorb::base
