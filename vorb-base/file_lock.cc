#include "vorb-base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <thread>
#include <utility>

#include "vorb-base/interrupt.h"

namespace vorb::base {
namespace {

// The process id written in the lock file, when it holds one.
std::optional<pid_t> read_holder(int fd) {
  char text[32];
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  std::string_view digits(text, static_cast<size_t>(n));
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
    digits.remove_suffix(1);
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd_ < 0) throw os_error(errno);
  // The holder's id is written into the file: never into another name of some file, a device or
  // a FIFO put in its place.
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw os_error(err);
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
    ::close(fd_);
    fd_ = -1;
    throw ChainedError(path.string() + (S_ISREG(st.st_mode) ? " has more than one hard link"
                                                            : " is not a regular file"));
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = wait == kNoLimit ? Clock::time_point::max() : Clock::now() + wait;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || Clock::now() >= deadline || interrupted() || work_cancelled()) {
      std::optional<pid_t> holder = read_holder(fd_);
      ::close(fd_);
      fd_ = -1;
      throw_if_interrupted();
      if (err != EWOULDBLOCK) throw os_error(err);
      throw LockHeld(holder);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The id is only a hint for the message of a waiting process; failing to write it is no reason
  // to give the lock up.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] ssize_t n = ::pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

}  // namespace vorb::base
