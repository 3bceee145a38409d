#include "vorb-cli/preview/watch.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

bool batch_is_relevant(const std::filesystem::path& project_dir,
                       std::span<const base::WatchEvent> batch) {
  for (const auto& event : batch) {
    if (!event.path.has_filename()) return true;
    if (render::is_editor_noise(base::utf8_lossy(event.path.filename().string()))) continue;
    if (!render::in_skipped_directory(project_dir, event.path)) return true;
  }
  return false;
}

std::string changed_line(const render::SnapshotChanges& changes) {
  std::string line = "  changed: ";
  bool first = true;
  for (const auto* list : {&changes.added, &changes.changed, &changes.removed}) {
    for (const auto& path : *list) {
      if (!first) line += ", ";
      line += path;
      first = false;
    }
  }
  return line;
}

std::vector<base::WatchEvent> gather_batch(base::FileWatcher& watcher,
                                           const std::atomic<bool>& stopping,
                                           std::chrono::milliseconds longest) {
  using Clock = std::chrono::steady_clock;
  std::vector<base::WatchEvent> batch;
  while (batch.empty()) {
    if (stopping) return {};
    batch = watcher.wait(std::nullopt);
  }
  const auto judge_by = Clock::now() + longest;
  while (true) {
    if (stopping) return {};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(judge_by - Clock::now());
    if (left.count() <= 0) return batch;
    std::vector<base::WatchEvent> more = watcher.wait(std::min(left, kQuietPeriod));
    if (more.empty()) return stopping ? std::vector<base::WatchEvent>() : batch;
    batch.insert(batch.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  }
}

PreviewWatch::PreviewWatch(PreviewPaths paths) : paths_(std::move(paths)) {
  try {
    // Not even watched: what tools and builds write there (a build's lock in .vorb, a version
    // control's objects) is never part of the copy.
    watcher_.emplace(paths_.project_dir, [](const std::filesystem::path& dir) {
      return render::is_tool_directory_name(dir.filename().string());
    });
  } catch (const base::ChainedError& e) {
    setup_error_ = e.display();
  }
}

PreviewWatch::~PreviewWatch() { stop(); }

void PreviewWatch::start(std::shared_ptr<PreviewState> state) {
  if (!watcher_) {
    print_error("watching stopped: " + setup_error_);
    return;
  }
  // Said first: the thread's own lines come after it.
  print_dimmed("  watching for changes; Ctrl-C to stop");
  try {
    thread_ = std::thread([this, state = std::move(state)] { run(state); });
  } catch (const std::system_error& e) {
    print_error(std::string("watching stopped: ") + e.what());
  }
}

void PreviewWatch::stop() {
  stopping_ = true;
  if (watcher_) watcher_->wake();
  if (thread_.joinable()) thread_.join();
}

void PreviewWatch::run(std::shared_ptr<PreviewState> state) {
  try {
    while (true) {
      std::vector<base::WatchEvent> batch = gather_batch(*watcher_, stopping_);
      if (stopping_) break;
      if (!batch_is_relevant(paths_.project_dir, batch)) continue;
      render::SnapshotChanges changes;
      try {
        changes = render::plan_snapshot_sync(paths_.project_dir, paths_.copy_dir);
      } catch (const base::ChainedError& e) {
        if (!stopping_) print_error(e.display());
        continue;
      }
      if (stopping_) break;
      if (changes.empty()) continue;
      print_dimmed(changed_line(changes));
      preview_rebuild(paths_, *state);
    }
  } catch (const base::ChainedError& e) {
    if (!stopping_) print_error("watching stopped: " + e.display());
  }
}

}  // namespace vorb::cli
