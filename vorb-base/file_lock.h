#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "vorb-base/error.h"

namespace vorb::base {

// Thrown by FileLock when another process still holds the lock after the wait. `holder` is the
// process id that the holder wrote into the file, when it could be read.
class LockHeld : public ChainedError {
 public:
  explicit LockHeld(std::optional<pid_t> holder)
      : ChainedError("the lock is held by another process"), holder_(holder) {}
  std::optional<pid_t> holder() const { return holder_; }

 private:
  std::optional<pid_t> holder_;
};

// An exclusive flock(2) on a file, held while the object lives. The kernel lets go of it when the
// holder ends in any way, so a lock of a killed process never blocks; children do not inherit it
// (the descriptor is closed on exec). The file holds the holder's process id as decimal text.
class FileLock {
 public:
  // A wait without a time limit.
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

  // Opens `path` (creating the file, not its directory) and takes the lock, waiting up to `wait`
  // for a holder to let go. Throws LockHeld when the wait ran out, Interrupted (interrupt.h) when
  // a stop signal arrives or work is cancelled meanwhile, and ChainedError with the system's text
  // when the file cannot be opened or locked.
  FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait);
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vorb::base
