#include "vorb-base/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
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
  Walk(FollowLinks follow, WalkOrder order,
       const std::function<WalkAction(const WalkEntry&)>& on_entry,
       const std::function<void(const WalkError&)>& on_error)
      : follow_(follow), order_(order), on_entry_(on_entry), on_error_(on_error) {}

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
  // An entry of a directory read in full before any is reported (WalkOrder::Sorted).
  struct Pending {
    std::uint32_t name_offset;
    std::uint32_t name_length;
    int error;  // of the metadata read; 0 when `status` holds it
    bool directory;
    bool link;
    struct stat status;
  };
  // The first eight bytes of an entry's sort key (its name, with a "/" after a directory's),
  // big-endian and padded with zeros, so that most comparisons are one of integers.
  struct SortKey {
    std::uint64_t prefix;
    const Pending* entry;
  };
  // What sorting one directory needs, kept for each depth so that its storage is reused.
  struct Scratch {
    std::string names;
    std::vector<Pending> pending;
    std::vector<SortKey> order;
  };

  static std::uint64_t key_prefix(const char* name, std::size_t length, bool directory) {
    unsigned char key[8] = {};
    std::size_t n = std::min<std::size_t>(length, 8);
    std::memcpy(key, name, n);
    if (n < 8 && directory) key[n] = '/';
    std::uint64_t value = 0;
    for (unsigned char byte : key) value = value << 8 | byte;
    return value;
  }

  void report(const std::filesystem::path& path, int err) {
    on_error_(WalkError{path, std::error_code(err, std::generic_category())});
  }

  int stat_flags() const { return follow_ == FollowLinks::Yes ? 0 : AT_SYMLINK_NOFOLLOW; }

  // Whether the entry is a symbolic link, from the listing's type where the listing knows it.
  static bool is_link(int dir_fd, const char* name, unsigned char type) {
    if (type != DT_UNKNOWN) return type == DT_LNK;
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  }

  static bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
  }

  // Takes ownership of `fd`.
  void directory(int fd, const std::string& dir, const std::string& relative, const struct stat& st,
                 int depth) {
    if (order_ == WalkOrder::Sorted) {
      // The callbacks may throw to end the walk; every open directory is closed on the way out.
      struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
      } closer{fd};
      ancestors_.emplace_back(st.st_dev, st.st_ino);
      WalkEntry entry;
      entry.depth = depth;
      sorted_entries(fd, dir, relative, entry);
      ancestors_.pop_back();
      return;
    }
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
    // One entry reused for the whole directory keeps its strings' storage: no allocation per
    // entry once the longest name has been seen.
    WalkEntry entry;
    entry.depth = depth;
    listed_entries(stream, dir, relative, entry);
    ancestors_.pop_back();
  }

  void listed_entries(DIR* stream, const std::string& dir, const std::string& relative,
                      WalkEntry& entry) {
    int dir_fd = ::dirfd(stream);
    for (;;) {
      errno = 0;
      struct dirent* d = ::readdir(stream);
      if (d == nullptr) {
        if (errno != 0) report(dir, errno);
        break;
      }
      if (is_dot_or_dot_dot(d->d_name)) continue;
      int err = ::fstatat(dir_fd, d->d_name, &entry.status, stat_flags()) == 0 ? 0 : errno;
      entry.is_link = is_link(dir_fd, d->d_name, d->d_type);
      visit(dir_fd, d->d_name, err, dir, relative, entry);
    }
  }

  void sorted_entries(int dir_fd, const std::string& dir, const std::string& relative,
                      WalkEntry& entry) {
    // A deque keeps each depth's scratch in place while deeper ones are added.
    if (scratch_.size() < static_cast<std::size_t>(entry.depth)) scratch_.resize(entry.depth);
    Scratch& scratch = scratch_[entry.depth - 1];
    std::string& names = scratch.names;
    std::vector<Pending>& pending = scratch.pending;
    names.clear();
    pending.clear();
    // Reading ends before anything is reported, so one buffer serves every depth.
    int err = read_directory(dir_fd, buffer_, [&](const char* name, unsigned char type) {
      Pending& p = pending.emplace_back();
      p.name_offset = static_cast<std::uint32_t>(names.size());
      p.name_length = static_cast<std::uint32_t>(std::strlen(name));
      // Kept with its terminating NUL so that it can be handed to the system as it stands.
      names.append(name, p.name_length + 1);
      p.error = ::fstatat(dir_fd, name, &p.status, stat_flags()) == 0 ? 0 : errno;
      p.directory = p.error == 0 && S_ISDIR(p.status.st_mode);
      p.link = is_link(dir_fd, name, type);
    });
    if (err != 0) report(dir, err);
    const char* base = names.data();
    std::vector<SortKey>& order = scratch.order;
    order.clear();
    for (const Pending& p : pending) {
      order.push_back({key_prefix(base + p.name_offset, p.name_length, p.directory), &p});
    }
    std::sort(order.begin(), order.end(), [base](const SortKey& ka, const SortKey& kb) {
      if (ka.prefix != kb.prefix) return ka.prefix < kb.prefix;
      const Pending* a = ka.entry;
      const Pending* b = kb.entry;
      std::size_t n = std::min(a->name_length, b->name_length);
      if (int c = std::memcmp(base + a->name_offset, base + b->name_offset, n); c != 0) {
        return c < 0;
      }
      // One name begins the other: what follows the shorter one decides, which is the end of
      // the path for a file and a "/" for a directory.
      auto next = [&](const Pending* p) {
        if (p->name_length > n) {
          return static_cast<int>(static_cast<unsigned char>(base[p->name_offset + n]));
        }
        return p->directory ? static_cast<int>('/') : -1;
      };
      return next(a) < next(b);
    });
    for (const SortKey& key : order) {
      const Pending* p = key.entry;
      entry.status = p->status;
      entry.is_link = p->link;
      visit(dir_fd, std::string_view(base + p->name_offset, p->name_length), p->error, dir,
            relative, entry);
    }
  }

  // Reports one entry, whose metadata is in `entry.status` unless `stat_error` is set, and walks
  // into it when it is a directory the caller wants.
  void visit(int dir_fd, std::string_view name, int stat_error, const std::string& dir,
             const std::string& relative, WalkEntry& entry) {
    entry.name.assign(name);
    entry.relative.assign(relative);
    if (!relative.empty()) entry.relative += '/';
    entry.relative += entry.name;
    entry.path.assign(dir);
    if (dir.empty() || dir.back() != '/') entry.path += '/';
    entry.path += entry.name;
    if (stat_error != 0) {
      report(entry.path, stat_error);
      return;
    }
    entry.type = type_of(entry.status.st_mode);
    if (entry.type == EntryType::Directory && is_ancestor(entry.status)) {
      report(entry.path, ELOOP);
      return;
    }
    entry.dir_fd = dir_fd;
    WalkAction action = on_entry_(entry);
    entry.dir_fd = -1;
    if (entry.type != EntryType::Directory || action == WalkAction::SkipDirectory) return;
    int child = ::openat(
        dir_fd, entry.name.c_str(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_ == FollowLinks::No ? O_NOFOLLOW : 0));
    if (child < 0) {
      report(entry.path, errno);
      return;
    }
    directory(child, entry.path, entry.relative, entry.status, entry.depth + 1);
  }

  bool is_ancestor(const struct stat& st) const {
    for (const auto& [dev, ino] : ancestors_) {
      if (dev == st.st_dev && ino == st.st_ino) return true;
    }
    return false;
  }

  FollowLinks follow_;
  WalkOrder order_;
  const std::function<WalkAction(const WalkEntry&)>& on_entry_;
  const std::function<void(const WalkError&)>& on_error_;
  std::vector<std::pair<dev_t, ino_t>> ancestors_;
  std::deque<Scratch> scratch_;
  std::vector<char> buffer_;
};

}  // namespace

void walk_directory(const std::filesystem::path& root, FollowLinks follow,
                    const std::function<WalkAction(const WalkEntry&)>& on_entry,
                    const std::function<void(const WalkError&)>& on_error, WalkOrder order) {
  Walk(follow, order, on_entry, on_error).run(root);
}

}  // namespace vorb::base
