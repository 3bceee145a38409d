#include "vorb-base/secret_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "vorb-base/error.h"
#include "vorb-base/owned_path.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

// What a node that is not a regular file is, for messages.
const char* node_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a file";
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

std::string read_all(int fd) {
  std::string out;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os_error(errno);
    if (n == 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

void write_all_to(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os_error(errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// The regular file open at `fd` (named `path` in messages), read whole; on failure `fd` is closed.
FileSnapshot read_open_file(int fd, const fs::path& path) {
  FileSnapshot snapshot;
  try {
    if (::fstat(fd, &snapshot.st) != 0) throw os_error(errno);
    if (!S_ISREG(snapshot.st.st_mode))
      throw ChainedError(path.string() + " is " + node_kind(snapshot.st.st_mode) +
                         ", not a regular file");
    snapshot.bytes = read_all(fd);
  } catch (ChainedError&) {
    close_quietly(fd);
    throw;
  }
  return snapshot;
}

// Writes `bytes` to a new file at `temp` with `mode`, owned by `owner` when given.
void write_temporary(const fs::path& temp, std::string_view bytes, mode_t mode,
                     const std::optional<FileSnapshot>& owner) {
  // No permissions at all until fchmod, so no one else can open it meanwhile, whatever the umask.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) throw os_error(errno);
  try {
    if (::fchmod(fd, mode) != 0) throw os_error(errno);
    if (owner && (owner->st.st_uid != ::geteuid() || owner->st.st_gid != ::getegid())) {
      if (::fchown(fd, owner->st.st_uid, owner->st.st_gid) != 0) {
        // The group of a 0600 file grants nothing; the owner is what must stay.
        if (owner->st.st_uid != ::geteuid() || ::fchown(fd, owner->st.st_uid, -1) != 0)
          throw os_error(errno);
      }
    }
    write_all_to(fd, bytes);
    if (::fsync(fd) != 0) throw os_error(errno);
  } catch (ChainedError&) {
    close_quietly(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw os_error(err);
  }
}

bool is_hex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Reads the file that came out of the exchange at `temp` once no process has it open for
// writing. A program that opened the file before the exchange and appends to it in place (a shell's
// `>>`, an editor) writes into this file, not the new one: its text must be in what vorb compares.
// A read lease is granted only while no one has the file open for writing, and is held across the
// read, so nothing written before it is missed. Where leases are not available (another file
// system, a file of another owner), the file is read as it stands. None when the file is gone.
// Throws "{temp} stayed open for writing in another program" after `wait`.
std::optional<FileSnapshot> read_settled(const fs::path& temp, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  for (;;) {
    struct stat st;
    if (::lstat(temp.c_str(), &st) != 0) {
      if (errno == ENOENT) return std::nullopt;
      throw os_error(errno);
    }
    refuse_irregular_file(temp);
    int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return std::nullopt;
      throw os_error(errno);
    }
    // Should a writer open the file while the lease is held, the kernel tells this process with a
    // signal: SIGURG, which is ignored unless handled, in place of SIGIO, which would end it.
    ::fcntl(fd, F_SETSIG, SIGURG);
    const bool leased = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    const int err = errno;
    if (leased || err != EAGAIN) {
      FileSnapshot snapshot = read_open_file(fd, temp);
      if (leased) ::fcntl(fd, F_SETLEASE, F_UNLCK);
      close_quietly(fd);
      return snapshot;
    }
    close_quietly(fd);
    if (Clock::now() >= deadline)
      throw ChainedError(temp.string() + " stayed open for writing in another program");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Moves the other version at `temp` to a name that no clean-up of temporaries takes
// ("{temp}-kept"), so that it stays for the user; the name it ends up with.
std::string kept(const fs::path& temp) {
  fs::path name = temp;
  name += "-kept";
  return ::rename(temp.c_str(), name.c_str()) == 0 ? name.string() : temp.string();
}

// How long vorb waits for another program to close the file it swapped out.
constexpr std::chrono::milliseconds kSettleWait{10000};

// Trades the file at `temp` (the one that came out of the exchange) back into `path` and removes
// what vorb had put there. False when the trade failed: the other file is still at `temp`.
bool put_back_displaced(const fs::path& path, const fs::path& temp) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
    return false;
  ::unlink(temp.c_str());
  return true;
}

// Puts `text` (what vorb read) back at `path` through `temp`, when the file that came out of the
// exchange is gone. False when it could not be: vorb's new text stays in place.
bool put_back_text(const fs::path& path, const fs::path& temp, const std::string& text, mode_t mode,
                   const std::optional<FileSnapshot>& owner) {
  bool put_back = false;
  try {
    ::unlink(temp.c_str());
    write_temporary(temp, text, mode, owner);
    put_back = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0;
  } catch (const ChainedError&) {
  }
  ::unlink(temp.c_str());
  return put_back;
}

}  // namespace

void refuse_irregular_file(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw ChainedError(path.string() + " is " + node_kind(st.st_mode) + ", not a regular file");
}

std::optional<FileSnapshot> read_regular_file(const fs::path& path) {
  struct stat before;
  if (::lstat(path.c_str(), &before) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw os_error(errno);
  }
  refuse_irregular_file(path);
  // O_NONBLOCK: should a FIFO take the file's place after the check, the open still returns.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  FileSnapshot snapshot = read_open_file(fd, path);
  close_quietly(fd);
  return snapshot;
}

void check_replaceable(const fs::path& path, const FileSnapshot& snapshot) {
  if (snapshot.st.st_nlink > 1) {
    throw ChainedError(path.string() + " has " + std::to_string(snapshot.st.st_nlink) +
                       " hard links; writing it would change only this one of its names");
  }
  if (snapshot.st.st_uid != ::geteuid() && ::geteuid() != 0) {
    throw ChainedError(path.string() + " belongs to user " + std::to_string(snapshot.st.st_uid) +
                       "; vorb could not give the new file the same owner");
  }
}

void check_rewritable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec)) return;
  // The exchange that replaces the file is refused for a file the system keeps as it is.
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      fd >= 0) {
    int flags = 0;
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                       (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    if (fixed) throw os_error(EPERM);
  }
  const fs::path probe = owned_sibling(path);
  ::unlink(probe.c_str());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw os_error(errno);
  ::close(fd);
  ::unlink(probe.c_str());
}

SecretRewrite rewrite_secret_file(const fs::path& path, const SecretEdit& edit, int attempts) {
  SecretRewrite result;
  const fs::path temp = owned_sibling(path);
  std::optional<FileSnapshot> snapshot = read_regular_file(path);
  if (snapshot) check_replaceable(path, *snapshot);
  // `base` is the text the new one is made from; `expected` what the file holds when no one else
  // wrote it since: the same at first, then the text vorb itself put there last.
  std::optional<std::string> base = snapshot ? std::optional(snapshot->bytes) : std::nullopt;
  std::optional<std::string> expected = base;
  for (int attempt = 0;; ++attempt) {
    std::optional<std::string> text;
    std::exception_ptr refused;
    try {
      text = edit(base);
    } catch (...) {
      if (attempt == 0) throw;
      refused = std::current_exception();
    }
    if (!text) {
      if (attempt == 0) return result;
      // The other writer's text needs nothing from vorb, or vorb can't change it: it goes back
      // as it was.
      text = base;
    }
    mode_t mode = 0600;
    if (snapshot) {
      mode = snapshot->st.st_mode & 07777 & ~mode_t{077};
      if ((snapshot->st.st_mode & 077) != 0) result.tightened_from = snapshot->st.st_mode & 07777;
    }
    ::unlink(temp.c_str());
    write_temporary(temp, *text, mode, snapshot);
    if (!expected) {
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        result.written = true;
        break;
      }
      const int err = errno;
      ::unlink(temp.c_str());
      if (err != EEXIST) throw os_error(err);
      // Someone made the file meanwhile: start again from it.
      snapshot = read_regular_file(path);
      if (snapshot) check_replaceable(path, *snapshot);
      base = snapshot ? std::optional(snapshot->bytes) : std::nullopt;
      expected = base;
    } else {
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw os_error(err);
      }
      result.written = true;
      // What came out of the exchange is the file as someone last left it. Should it be gone or
      // unreadable, nothing may be rebuilt from nothing: the file goes back and vorb stops.
      std::optional<FileSnapshot> displaced;
      try {
        displaced = read_settled(temp, kSettleWait);
      } catch (ChainedError& e) {
        if (put_back_displaced(path, temp)) {
          throw ChainedError(e.display() + "; vorb put " + path.string() +
                             " back as it was and changed nothing");
        }
        throw ChainedError(e.display() + "; the version vorb swapped out is in " + kept(temp));
      }
      if (!displaced) {
        const bool put_back = put_back_text(path, temp, *expected, mode, snapshot);
        throw ChainedError("the file vorb swapped out of " + path.string() +
                           " was removed by another program; " +
                           (put_back ? "vorb put back the text it had read and changed nothing"
                                     : "vorb's new version stays in its place"));
      }
      if (refused) {
        ::unlink(temp.c_str());
        std::rethrow_exception(refused);
      }
      if (displaced && displaced->bytes == *expected) break;
      // Someone else wrote the file between the read and the exchange: their text is at `temp`
      // now, and the next round puts vorb's change into it.
      base = displaced->bytes;
      expected = std::move(text);
    }
    if (attempt + 1 >= attempts) {
      struct stat st;
      const bool other = ::lstat(temp.c_str(), &st) == 0;
      throw ChainedError(path.string() + " kept changing while vorb wrote it" +
                         (other ? "; the other version is in " + kept(temp) : std::string()));
    }
  }
  ::unlink(temp.c_str());
  // The new name is durable once the directory entry is; a failure here leaves a complete file.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return result;
}

void remove_stale_secret_temporaries(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string stem = "." + name;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  struct stat target;
  const bool has_target = ::stat(path.c_str(), &target) == 0;
  const auto now = std::chrono::system_clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const auto owned = parse_owned_name(entry);
    const bool ours = owned && owned->stem == stem;
    // Older versions named theirs ".{name}.tmp" or ".{name}.tmp-{hex}" and took no lock: one a
    // minute old is no longer being written.
    const std::string legacy = stem + ".tmp";
    const bool old = entry == legacy || (entry.starts_with(legacy + "-") &&
                                         is_hex(std::string_view(entry).substr(legacy.size() + 1)));
    if (!ours && !old) continue;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != ::geteuid() && !(has_target && st.st_uid == target.st_uid)) continue;
    if (!ours) {
      const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
      if (now - modified < std::chrono::minutes(1)) continue;
    }
    ::unlink(it->path().c_str());
  }
}

}  // namespace vorb::base
