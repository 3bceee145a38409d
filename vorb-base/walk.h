#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace vorb::base {

enum class FollowLinks { No, Yes };

enum class EntryType { File, Directory, Symlink, Other };

// The order in which the entries of one directory are reported: as the system lists them, or in
// byte order of their names with a "/" after a directory's name. The latter makes the relative
// paths of a whole walk come out in byte order, so a caller collecting them needs no sort.
enum class WalkOrder { Listing, Sorted };

// One entry met by the walk below the root (the root itself is never reported).
struct WalkEntry {
  std::string path;      // the root's text, "/", then `relative`
  std::string relative;  // the components below the root, joined by "/"
  std::string name;      // the last component
  int depth = 0;         // 1 for the root's children
  int dir_fd = -1;       // the open directory holding the entry; valid during the callback only
  EntryType type = EntryType::Other;
  bool is_link = false;  // the entry itself is a symbolic link (followed or not)
  // The entry's metadata: of the link's target when links are followed, else of the entry itself.
  struct stat status {};
};

// A problem met while walking: a directory that cannot be opened or read, an entry whose metadata
// cannot be read (a dangling link when links are followed), or a cycle of directory links.
struct WalkError {
  std::filesystem::path path;
  std::error_code code;  // ELOOP for a cycle
  bool is_not_found() const { return code == std::errc::no_such_file_or_directory; }
  // "{path}: {system text}", or the cycle text.
  std::string message() const;
};

enum class WalkAction { Continue, SkipDirectory };

// Walks `root` recursively, depth first, in `order`. `on_entry` sees every entry below the
// root; returning SkipDirectory for a directory keeps the walk out of it. `on_error` sees every
// problem; the walk then goes on with the next entry, so a caller that wants to stop throws.
// With FollowLinks::Yes a link to a directory is entered like a directory, and a directory that is
// already open higher up the same branch is reported as a cycle (ELOOP) instead of entered.
// A root that cannot be opened is reported through `on_error` too. With WalkOrder::Sorted the
// problems with an entry are reported at the entry's place in that order.
void walk_directory(const std::filesystem::path& root, FollowLinks follow,
                    const std::function<WalkAction(const WalkEntry&)>& on_entry,
                    const std::function<void(const WalkError&)>& on_error,
                    WalkOrder order = WalkOrder::Listing);

// Reads the entries of the open directory `fd` from its current position in large blocks, using
// `buffer` as storage, and calls on_entry(const char* name, unsigned char d_type) for each but "."
// and "..". Returns 0 at the end, or the errno of a failed read.
template <class OnEntry>
int read_directory(int fd, std::vector<char>& buffer, OnEntry&& on_entry) {
  if (buffer.size() < (1 << 16)) buffer.resize(1 << 16);
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (ssize_t pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      on_entry(name, d->d_type);
    }
  }
}

}  // namespace vorb::base
