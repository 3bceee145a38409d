#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace vorb::base {

enum class FollowLinks { No, Yes };

enum class EntryType { File, Directory, Symlink, Other };

// One entry met by the walk below the root (the root itself is never reported).
struct WalkEntry {
  std::string path;      // the root's text, "/", then `relative`
  std::string relative;  // the components below the root, joined by "/"
  std::string name;      // the last component
  int depth = 0;         // 1 for the root's children
  EntryType type = EntryType::Other;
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

// Walks `root` recursively, depth first, in directory order. `on_entry` sees every entry below the
// root; returning SkipDirectory for a directory keeps the walk out of it. `on_error` sees every
// problem; the walk then goes on with the next entry, so a caller that wants to stop throws.
// With FollowLinks::Yes a link to a directory is entered like a directory, and a directory that is
// already open higher up the same branch is reported as a cycle (ELOOP) instead of entered.
// A root that cannot be opened is reported through `on_error` too.
void walk_directory(const std::filesystem::path& root, FollowLinks follow,
                    const std::function<WalkAction(const WalkEntry&)>& on_entry,
                    const std::function<void(const WalkError&)>& on_error);

}  // namespace vorb::base
