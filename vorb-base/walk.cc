#include "vorb-base/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace vorb::base {

std::string WalkError::message() const {
  if (code == std::errc::too_many_symbolic_link_levels) {
    return "file system loop found: " + path.string() + " points to an ancestor";
  }
  return path.string() + ": " + code.message();
}

namespace {

EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

class Walk {
 public:
  Walk(FollowLinks follow, const std::function<WalkAction(const WalkEntry&)>& on_entry,
       const std::function<void(const WalkError&)>& on_error)
      : follow_(follow), on_entry_(on_entry), on_error_(on_error) {}

  void run(const std::filesystem::path& root) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                      (follow_ == FollowLinks::No ? O_NOFOLLOW : 0));
    if (fd < 0) {
      report(root, errno);
      return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      report(root, err);
      return;
    }
    directory(fd, root.string(), std::string(), st, 1);
  }

 private:
  void report(const std::filesystem::path& path, int err) {
    on_error_(WalkError{path, std::error_code(err, std::generic_category())});
  }

  // Takes ownership of `fd`.
  void directory(int fd, const std::string& dir, const std::string& relative, const struct stat& st,
                 int depth) {
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      int err = errno;
      ::close(fd);
      report(dir, err);
      return;
    }
    // The callbacks may throw to end the walk; every open directory is closed on the way out.
    std::unique_ptr<DIR, int (*)(DIR*)> owner(stream, ::closedir);
    ancestors_.emplace_back(st.st_dev, st.st_ino);
    int flags = follow_ == FollowLinks::Yes ? 0 : AT_SYMLINK_NOFOLLOW;
    WalkEntry entry;
    entry.depth = depth;
    for (;;) {
      errno = 0;
      struct dirent* d = ::readdir(stream);
      if (d == nullptr) {
        if (errno != 0) report(dir, errno);
        break;
      }
      const char* name = d->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // One entry reused for the whole directory keeps its strings' storage: no allocation per
      // entry once the longest name has been seen.
      entry.name.assign(name);
      entry.relative.assign(relative);
      if (!relative.empty()) entry.relative += '/';
      entry.relative += entry.name;
      entry.path.assign(dir);
      if (dir.empty() || dir.back() != '/') entry.path += '/';
      entry.path += entry.name;
      if (::fstatat(::dirfd(stream), name, &entry.status, flags) != 0) {
        report(entry.path, errno);
        continue;
      }
      entry.type = type_of(entry.status.st_mode);
      if (entry.type == EntryType::Directory && is_ancestor(entry.status)) {
        report(entry.path, ELOOP);
        continue;
      }
      WalkAction action = on_entry_(entry);
      if (entry.type != EntryType::Directory || action == WalkAction::SkipDirectory) continue;
      int child = ::openat(
          ::dirfd(stream), name,
          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_ == FollowLinks::No ? O_NOFOLLOW : 0));
      if (child < 0) {
        report(entry.path, errno);
        continue;
      }
      directory(child, entry.path, entry.relative, entry.status, depth + 1);
    }
    ancestors_.pop_back();
  }

  bool is_ancestor(const struct stat& st) const {
    for (const auto& [dev, ino] : ancestors_) {
      if (dev == st.st_dev && ino == st.st_ino) return true;
    }
    return false;
  }

  FollowLinks follow_;
  const std::function<WalkAction(const WalkEntry&)>& on_entry_;
  const std::function<void(const WalkError&)>& on_error_;
  std::vector<std::pair<dev_t, ino_t>> ancestors_;
};

}  // namespace

void walk_directory(const std::filesystem::path& root, FollowLinks follow,
                    const std::function<WalkAction(const WalkEntry&)>& on_entry,
                    const std::function<void(const WalkError&)>& on_error) {
  Walk(follow, on_entry, on_error).run(root);
}

}  // namespace vorb::base
