#include "vorb-base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"

namespace vorb::base {
namespace {

// The pid namespace of this process as the kernel names it ("pid:[4026531836]"), or empty.
std::string own_pid_namespace() {
  char link[64];
  ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

// The holder of the flock on the open file `fd` as this pid namespace sees it, from the kernel's
// table of locks (which gives each holder's id in the namespace of the reader); none when the
// holder is not visible here.
std::optional<pid_t> visible_holder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  std::string table;
  try {
    table = read_file("/proc/locks");
  } catch (const ChainedError&) {
    return std::nullopt;
  }
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, id;
    long long pid = 0;
    if (!(fields >> number >> kind >> advisory >> mode >> pid >> id) || kind != "FLOCK") continue;
    unsigned major_dev = 0, minor_dev = 0;
    unsigned long long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major_dev, &minor_dev, &inode) != 3) continue;
    if (major_dev == major(st.st_dev) && minor_dev == minor(st.st_dev) && inode == st.st_ino &&
        pid > 0) {
      return static_cast<pid_t>(pid);
    }
  }
  return std::nullopt;
}

// Who holds the lock on `fd`: its id here, or, when the holder is not visible here, whether the
// id and pid namespace it wrote into the file ("<pid> <namespace>") are of another namespace.
LockHeld holder_of(int fd) {
  if (auto pid = visible_holder(fd)) return LockHeld(*pid, false);
  char text[96];
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return LockHeld(std::nullopt, false);
  std::istringstream fields(std::string(text, static_cast<size_t>(n)));
  long long pid = 0;
  std::string ns;
  if (!(fields >> pid) || pid <= 0) return LockHeld(std::nullopt, false);
  fields >> ns;
  if (!ns.empty() && ns != own_pid_namespace()) return LockHeld(std::nullopt, true);
  return LockHeld(static_cast<pid_t>(pid), false);
}
}  // namespace

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait, mode_t mode) {
  // Never through a link: the lock's holder writes its id into the file, and a name that leads
  // to someone else's file (a symbolic link, or a second name of it) must not get it overwritten.
  // Non-blocking, so that a pipe put in the lock's place cannot hold the open.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd_ < 0) {
    if (errno == ELOOP) throw ChainedError("it is a symbolic link; vorb does not lock through one");
    throw os_error(errno);
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (st.st_nlink == 0 && !S_ISREG(st.st_mode)) throw os_error(err);  // fstat failed
    if (!S_ISREG(st.st_mode)) throw ChainedError("it is not a regular file");
    throw ChainedError("it has " + std::to_string(st.st_nlink) +
                       " names (hard links); vorb does not write a lock through a file that "
                       "another name shares: remove it");
  }
  if ((mode & 077) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
    if (::fchmod(fd_, st.st_mode & 07700) == 0) tightened_from_ = st.st_mode & 07777;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = wait == kNoLimit ? Clock::time_point::max() : Clock::now() + wait;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || Clock::now() >= deadline || interrupted() || work_cancelled()) {
      LockHeld held = holder_of(fd_);
      ::close(fd_);
      fd_ = -1;
      throw_if_interrupted();
      if (err != EWOULDBLOCK) throw os_error(err);
      throw held;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The id is only a hint for the message of a waiting process that cannot see this one in the
  // kernel's table of locks; failing to write it is no reason to give the lock up. With it goes
  // the pid namespace, so that such a process does not take the id for one of its own.
  const std::string pid = std::to_string(::getpid()) + " " + own_pid_namespace() + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] ssize_t n = ::pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), tightened_from_(other.tightened_from_) {}

}  // namespace vorb::base
