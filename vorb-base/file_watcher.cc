/*
 * Turns inotify notices into WatchEvents with absolute paths, keeping dirs_ as the map from each
 * watch descriptor to the directory it watches now. The constructor watches the root and walks its
 * subdirectories through add_tree. wait() polls the inotify descriptor beside the eventfd that
 * wake() writes, reads every queued notice, and watches directories made or moved in as their
 * notices are read. A notice that the kernel dropped a watch (IN_IGNORED) removes its entry, and a
 * known descriptor met under a new path has its paths rewritten by move_watches.
 */
#include "vorb-base/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "vorb-base/error.h"

namespace vorb::base {
namespace fs = std::filesystem;

namespace {

// IN_ONLYDIR makes adding a watch fail on anything but a directory; IN_EXCL_UNLINK stops notices
// about children once they are unlinked.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_ONLYDIR | IN_EXCL_UNLINK;

// The checks run in this order, so a mask with both a create bit and a modify bit counts as
// Create; IN_ATTRIB alone falls through to Other.
WatchKind kind_of(uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return WatchKind::Create;
  if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) return WatchKind::Remove;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) return WatchKind::Modify;
  return WatchKind::Other;
}

}  // namespace

FileWatcher::FileWatcher(const fs::path& root, SkipDirectory skip) : skip_(std::move(skip)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw os_error(errno);
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The watch is only tried when the eventfd exists, so one error path closes whatever was opened
  // and throws the errno of whichever call failed.
  int wd = wake_fd_ < 0 ? -1 : ::inotify_add_watch(fd_, root.c_str(), kMask);
  if (wd < 0) {
    // errno is kept here because the close calls below may overwrite it.
    int err = errno;
    ::close(fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    throw os_error(err);
  }
  dirs_[wd] = root;
  std::error_code ec;
  // Unlike add_tree, the root is watched without IN_DONT_FOLLOW, so a root given as a symbolic
  // link is followed; an error while listing ends the walk without a throw.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) add_tree(it->path());
  }
}

FileWatcher::~FileWatcher() {
  ::close(fd_);
  ::close(wake_fd_);
}

void FileWatcher::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void FileWatcher::add_tree(const fs::path& dir) {
  if (skip_ && skip_(dir)) return;
  // IN_DONT_FOLLOW keeps a symbolic link below the root from becoming a watch on its target.
  int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask | IN_DONT_FOLLOW);
  if (wd < 0) return;  // gone already, or not readable: nothing to watch
  // inotify returns the same descriptor for an inode it already watches, so a known descriptor
  // here is the same directory reached by another path.
  if (auto known = dirs_.find(wd); known != dirs_.end()) {
    if (known->second == dir) return;
    // A watched directory moved within the tree: its watch and those below it keep watching the
    // same directories, now under the new path. Its subtree is walked again below, since
    // directories made there while the move was in flight have no watch yet.
    move_watches(known->second, dir);
  }
  dirs_[wd] = dir;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) add_tree(it->path());
  }
}

void FileWatcher::move_watches(const fs::path& from, const fs::path& to) {
  const std::string prefix = from.string() + "/";
  for (auto& [wd, path] : dirs_) {
    const std::string& text = path.native();
    if (text == from.native()) {
      path = to;
    } else if (text.starts_with(prefix)) {
      path = to / text.substr(prefix.size());
    }
  }
}

std::vector<WatchEvent> FileWatcher::wait(std::optional<std::chrono::milliseconds> timeout) {
  std::vector<WatchEvent> events;
  // The eventfd is never read, so once wake() writes it, it stays readable and every later wait
  // returns at once.
  pollfd pfds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  int waited = ::poll(pfds, 2, timeout ? static_cast<int>(timeout->count()) : -1);
  if (waited < 0) {
    if (errno == EINTR) return events;
    throw os_error(errno);
  }
  if (waited == 0 || pfds[1].revents != 0) return events;
  // Room for 64 notices with names of the greatest length; a read returns whole notices only.
  alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
  // Reads until the non-blocking descriptor reports EAGAIN, so one call returns everything queued.
  while (true) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      throw os_error(errno);
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is a header followed by len bytes of name, padded with nulls, so len alone
      // steps to the next one.
      at += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        events.push_back({WatchKind::Other, fs::path()});
        continue;
      }
      auto dir = dirs_.find(e->wd);
      // Notices for a descriptor no longer in dirs_, such as one after its IN_IGNORED was read,
      // are dropped.
      if (dir == dirs_.end()) continue;
      if (e->mask & IN_IGNORED) {
        dirs_.erase(dir);
        continue;
      }
      fs::path path = e->len > 0 ? dir->second / e->name : dir->second;
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) add_tree(path);
      events.push_back({kind_of(e->mask), std::move(path)});
    }
  }
  return events;
}

}  // namespace vorb::base
