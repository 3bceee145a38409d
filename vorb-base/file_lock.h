#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "vorb-base/error.h"

namespace vorb::base {

// Thrown by FileLock when another process still holds the lock after the wait. `holder` is the
// holder's process id as this process's pid namespace sees it, when it can be told; when the
// holder runs in another pid namespace and is not visible here, `elsewhere` says so instead.
class LockHeld : public ChainedError {
 public:
  LockHeld(std::optional<pid_t> holder, bool elsewhere)
      : ChainedError("the lock is held by another process"),
        holder_(holder),
        elsewhere_(elsewhere) {}
  std::optional<pid_t> holder() const { return holder_; }
  bool in_other_pid_namespace() const { return elsewhere_; }

 private:
  std::optional<pid_t> holder_;
  bool elsewhere_ = false;
};

// An exclusive flock(2) on a file, held while the object lives. The kernel lets go of it when the
// holder ends in any way, so a lock of a killed process never blocks; children do not inherit it
// (the descriptor is closed on exec). The file holds the holder's process id as decimal text and
// its pid namespace ("4242 pid:[4026531836]"). The file is never opened through a symbolic link
// nor when it has a second name (a hard link), so the id is never written into someone else's file.
class FileLock {
 public:
  // A wait without a time limit.
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

  // Opens `path` (creating the file with `mode`, not its directory) and takes the lock, waiting up
  // to `wait` for a holder to let go. A `mode` that grants nothing to group and others is also
  // enforced on a lock file of this user that was made with a wider one. Throws LockHeld when the
  // wait ran out, Interrupted (interrupt.h) when a stop signal arrives or work is cancelled
  // meanwhile, and ChainedError with the system's text when the file cannot be opened or locked, or
  // saying why it is refused (a symbolic link, not a regular file, more than one name).
  FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait, mode_t mode = 0644);
  ~FileLock();
  FileLock(FileLock&& other) noexcept;

  // The mode the lock file had when this object took group and other permissions off it.
  std::optional<mode_t> tightened_from() const { return tightened_from_; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
  std::optional<mode_t> tightened_from_;
};

}  // namespace vorb::base
