#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "vorb-base/file_watcher.h"
#include "vorb-cli/preview/state.h"
#include "vorb-render/snapshot.h"

namespace vorb::cli {

// How long a burst of change notices must stay quiet before it is judged.
inline constexpr std::chrono::milliseconds kQuietPeriod{250};
// How long a burst that never stays quiet is gathered before it is judged all the same, so that a
// steady stream of saves still rebuilds.
inline constexpr std::chrono::milliseconds kLongestWait{2000};

// Whether a batch of notices may concern the project: some notice names a path without a last
// component (the watcher lost track), or a path whose last component is not editor noise and that
// does not lie in a directory the project copy skips (such as .vorb, where builds keep their lock).
bool batch_is_relevant(const std::filesystem::path& project_dir,
                       std::span<const base::WatchEvent> batch);

// Waits for the next batch of notices: the first one, then every further one until kQuietPeriod
// passes without one, or until `longest` (kLongestWait) has passed since the first. Empty when the
// watcher was woken (`stopping` set) before the batch was complete.
std::vector<base::WatchEvent> gather_batch(base::FileWatcher& watcher,
                                           const std::atomic<bool>& stopping,
                                           std::chrono::milliseconds longest = kLongestWait);

// The "  changed: ..." text (unpainted, no line feed): added, then changed, then removed paths,
// joined by ", ".
std::string changed_line(const render::SnapshotChanges& changes);

// The preview's file watching: the watcher is set up when this is made, before the first build,
// so that a save during that build is noticed; the thread that judges the changes and rebuilds
// starts with start() and is stopped and joined by stop() or the destructor.
class PreviewWatch {
 public:
  // Starts watching `paths.project_dir` (directories the copy always skips are left out). A
  // watcher that cannot be set up is reported by start().
  explicit PreviewWatch(PreviewPaths paths);
  ~PreviewWatch();
  PreviewWatch(const PreviewWatch&) = delete;
  PreviewWatch& operator=(const PreviewWatch&) = delete;

  // Starts the watch thread and prints "  watching for changes; Ctrl-C to stop", or prints
  // "error: watching stopped: <reason>" when the watcher could not be set up. The thread waits for
  // a burst of changes to settle (kQuietPeriod, at most kLongestWait), asks the snapshot whether
  // the project differs from its copy, and if so prints the changed paths and rebuilds; it ends on
  // stop() or, after printing "error: watching stopped: <reason>", when the watcher fails.
  void start(std::shared_ptr<PreviewState> state);

  // Asks the thread to stop, wakes it, and waits for it to end: a build in progress ends first
  // (it is cut short when work was cancelled). Nothing is printed by the thread afterwards. Safe
  // to call more than once and without start().
  void stop();

 private:
  void run(std::shared_ptr<PreviewState> state);

  PreviewPaths paths_;
  std::optional<base::FileWatcher> watcher_;
  std::string setup_error_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vorb::cli
