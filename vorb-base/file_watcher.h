#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorb::base {

// What one change notice says happened.
enum class WatchKind { Create, Modify, Remove, Other };

// One change below the watched root. `path` is absolute; it is empty when the system lost track
// of what changed (its event queue overflowed), which stands for "anything may have changed".
struct WatchEvent {
  WatchKind kind;
  std::filesystem::path path;
};

// Watches a directory tree with inotify: the root, every directory below it, and directories made
// or moved in later (watched as soon as their creation is read); a directory renamed within the
// tree is reported under its new path from then on. Reads, opens and closes without writing are
// not reported. One thread waits on it; wake() may be called from any thread.
class FileWatcher {
 public:
  // Whether a directory below the root is left unwatched, with everything below it.
  using SkipDirectory = std::function<bool(const std::filesystem::path& dir)>;

  // Starts watching `root` recursively, except the directories below it for which `skip` holds.
  // Throws ChainedError with the system's error when inotify cannot be set up or `root` cannot be
  // watched; subdirectories that vanish or cannot be read while they are added are passed over.
  explicit FileWatcher(const std::filesystem::path& root, SkipDirectory skip = {});
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Waits for change notices, without a limit when `timeout` is none, and returns every notice
  // that is ready (empty after a timeout). Throws ChainedError when reading the notices fails.
  // Once wake() was called, returns at once with nothing.
  std::vector<WatchEvent> wait(std::optional<std::chrono::milliseconds> timeout);

  // Ends a wait() in progress at once, and every later one. Safe from any thread, more than once.
  void wake();

 private:
  // Watches `dir` and every directory below it; a directory watched already under another path
  // (it was moved) takes its new path, with everything below it.
  void add_tree(const std::filesystem::path& dir);
  // Gives the watch of `from` and of every directory below it the same place under `to`.
  void move_watches(const std::filesystem::path& from, const std::filesystem::path& to);

  int fd_ = -1;
  int wake_fd_ = -1;  // an eventfd, readable once wake() was called
  SkipDirectory skip_;
  std::unordered_map<int, std::filesystem::path> dirs_;  // watch descriptor to directory
};

}  // namespace vorb::base
