#include "vorb-base/fs.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/unicode.h"

namespace vorb::base {

namespace {

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error that close may carry (deferred write errors on some file
  // systems).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string random_suffix() {
  unsigned char bytes[6];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Fall back to something unique enough for one process; O_EXCL catches collisions.
      return std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(&got));
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// Hands every block read from `fd` to `sink`, up to the end of the file.
template <typename Sink>
void read_blocks(int fd, Sink&& sink) {
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    if (n == 0) return;
    sink(std::string_view(buf, static_cast<size_t>(n)));
  }
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  return read_file(path, std::numeric_limits<std::size_t>::max());
}

std::string read_file(const std::filesystem::path& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw os_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw os_error(errno);
  if (S_ISDIR(st.st_mode)) throw os_error(EISDIR);
  auto too_large = [&] {
    return ChainedError("it is larger than " + std::to_string(limit >> 20) +
                        " MiB, more than such a file ever needs");
  };
  std::string out;
  if (S_ISREG(st.st_mode)) {
    if (static_cast<std::uintmax_t>(st.st_size) > limit) throw too_large();
    out.reserve(static_cast<size_t>(st.st_size));
  }
  read_blocks(fd.get(), [&](std::string_view block) {
    if (block.size() > limit - out.size()) throw too_large();
    out.append(block);
  });
  return out;
}

std::uintmax_t read_file_pieces(const std::filesystem::path& path,
                                const std::function<void(std::string_view piece)>& piece) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw os_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw os_error(errno);
  if (S_ISDIR(st.st_mode)) throw os_error(EISDIR);
  return read_pieces(fd.get(), piece);
}

std::uintmax_t read_pieces(int fd, const std::function<void(std::string_view piece)>& piece) {
  std::uintmax_t size = 0;
  read_blocks(fd, [&](std::string_view block) {
    size += block.size();
    piece(block);
  });
  return size;
}

std::string read_utf8_file(const std::filesystem::path& path) {
  return read_utf8_file(path, std::numeric_limits<std::size_t>::max());
}

std::string read_utf8_file(const std::filesystem::path& path, std::size_t limit) {
  std::string text = read_file(path, limit);
  if (!is_valid_utf8(text)) throw ChainedError("stream did not contain valid UTF-8");
  return text;
}

InodeStamp inode_stamp(const struct stat& st) {
  auto ns = [](const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return InodeStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

std::optional<InodeStamp> lstat_stamp(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return inode_stamp(st);
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw os_error(errno);
  write_all(fd.get(), contents);
  if (fd.close() != 0) throw os_error(errno);
}

std::filesystem::path temporary_sibling(const std::filesystem::path& target,
                                        std::string_view suffix) {
  const std::string name = target.filename().string();
  const size_t room = NAME_MAX > 1 + suffix.size() ? NAME_MAX - 1 - suffix.size() : 0;
  std::string temp = ".";
  temp += utf8_prefix(name, room);
  temp += suffix;
  return target.parent_path() / temp;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                       std::optional<mode_t> mode) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  std::filesystem::path temp;
  try {
    mode_t create_mode = 0666;
    bool set_mode = false;
    if (mode) {
      create_mode = *mode & 07777;
      set_mode = true;
    } else if (struct stat st; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      create_mode = st.st_mode & 07777;
      set_mode = true;
    }
    // Created with no permissions at all when a mode is wanted, so no other user can open the
    // file between its creation and the fchmod below.
    const mode_t open_mode = set_mode ? 0 : create_mode;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
      temp = temporary_sibling(path, ".tmp-" + random_suffix());
      raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, open_mode);
      if (raw < 0 && errno != EEXIST) break;
    }
    if (raw < 0) {
      temp.clear();
      throw os_error(errno);
    }
    Fd fd(raw);
    if (set_mode && ::fchmod(fd.get(), create_mode) != 0) throw os_error(errno);
    write_all(fd.get(), contents);
    if (::fsync(fd.get()) != 0) throw os_error(errno);
    if (fd.close() != 0) throw os_error(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) throw os_error(errno);
    temp.clear();
  } catch (ChainedError&) {
    if (!temp.empty()) ::unlink(temp.c_str());
    throw;
  }
  // The rename is durable once the directory entry is; a failure here leaves a complete file.
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
}

std::filesystem::path follow_symlinks(const std::filesystem::path& path) {
  // The limit the kernel applies to a path's links (MAXSYMLINKS).
  constexpr int kMaxLinks = 40;
  std::filesystem::path current = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      throw os_error(errno);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    if (links == kMaxLinks) throw os_error(ELOOP);
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) throw os_error(ec.value());
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
}

void make_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw os_error(ec.value());
}

void remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) throw os_error(ec.value());
}

void remove_tree_now(const std::filesystem::path& path) noexcept {
  namespace fs = std::filesystem;
  // Below this size a file is freed in about the time a thread takes to start.
  constexpr std::uintmax_t kLarge = std::uintmax_t{64} << 20;
  constexpr std::size_t kAtOnce = 8;
  try {
    std::vector<fs::path> large;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(path, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      std::error_code status_ec;
      if (it->is_regular_file(status_ec) && !it->is_symlink(status_ec) &&
          it->file_size(status_ec) >= kLarge && !status_ec) {
        large.push_back(it->path());
      }
    }
    for (std::size_t first = 0; first < large.size(); first += kAtOnce) {
      std::vector<std::thread> threads;
      for (std::size_t i = first; i < std::min(large.size(), first + kAtOnce); ++i) {
        threads.emplace_back([&large, i] { ::unlink(large[i].c_str()); });
      }
      for (auto& t : threads) t.join();
    }
  } catch (...) {
    // Out of memory or threads: the plain removal below does it all.
  }
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw os_error(errno);
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) throw os_error(errno);
  if (int err = copy_file_contents(in.get(), out.get())) throw os_error(err);
  if (out.close() != 0) throw os_error(errno);
}

int copy_file_contents(int in, int out) {
  if (::ioctl(out, FICLONE, in) == 0) return 0;
  // A piece the kernel copies well within the time an interrupt may take to act, even on a slow
  // or busy disk.
  constexpr std::size_t kPiece = std::size_t{16} << 20;
  // copy_file_range refuses some pairs of file systems (EXDEV on older kernels) and some kinds of
  // file (EINVAL); sendfile then does, else plain reads and writes. What was copied so far stays:
  // every way continues from the same offsets.
  bool ranged = true, sent = true, copied = false;
  for (;;) {
    throw_if_interrupted();
    ssize_t n = -1;
    if (ranged) {
      n = ::copy_file_range(in, nullptr, out, nullptr, kPiece, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EPERM)) {
        ranged = false;
        continue;
      }
    } else if (sent) {
      n = ::sendfile(out, in, nullptr, kPiece);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        sent = false;
        continue;
      }
    } else {
      static thread_local char buffer[1 << 16];
      std::size_t done = 0;
      while (done < kPiece) {
        ssize_t r = ::read(in, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) break;
        for (ssize_t written = 0; written < r;) {
          ssize_t w = ::write(out, buffer + written, static_cast<std::size_t>(r - written));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) return errno;
          written += w;
        }
        done += static_cast<std::size_t>(r);
      }
      if (done == 0) return 0;
      continue;
    }
    // Some files (those of /proc among them) read as empty through copy_file_range alone.
    if (n == 0 && ranged && !copied) {
      ranged = false;
      continue;
    }
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0) copied = true;
  }
}

bool stays_inside(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The empty path is the working directory, which fs::absolute refuses.
  fs::path root = fs::weakly_canonical(fs::absolute(outer.empty() ? "." : outer, ec), ec);
  if (ec) return false;
  fs::path target = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  if (ec) return false;
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    if (r->empty()) continue;  // the empty last element of a path ending in "/"
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

}  // namespace vorb::base
