/*
 * Runs the preview's watch thread: a burst of file notices is gathered until the watcher stays
 * quiet for kQuietPeriod, then filtered by batch_is_relevant and compared against the working copy
 * with plan_snapshot_sync. Only a non-empty set of changes is printed with changed_line and handed
 * to preview_rebuild, on this same thread, so builds started here run one after another.
 */
#include "vorb-cli/preview/watch.h"

#include <optional>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

bool batch_is_relevant(std::span<const base::WatchEvent> batch,
                       const std::filesystem::path& project_dir) {
  for (const auto& event : batch) {
    // A path with no filename, such as the empty one a watcher gives when it lost track, cannot be
    // judged, so the whole batch counts.
    if (!event.path.has_filename()) return true;
    // lexically_relative gives an empty path when it cannot relate the two; otherwise its first
    // component tells a notice inside .vorb, e.g. <project>/.vorb/lock gives .vorb/lock and is
    // skipped.
    const std::filesystem::path inside = event.path.lexically_relative(project_dir);
    if (!inside.empty() && *inside.begin() == ".vorb") continue;
    // The name is decoded with utf8_lossy so a name that is not UTF-8 is still judged; one real
    // file among noise makes the batch count.
    if (!render::is_editor_noise(base::utf8_lossy(event.path.filename().string()))) return true;
  }
  return false;
}

std::string changed_line(const render::SnapshotChanges& changes) {
  std::string line = "  changed: ";
  bool first = true;
  // `first` carries across the three lists so no separator leads; changes with all three lists
  // empty give just the prefix.
  for (const auto* list : {&changes.added, &changes.changed, &changes.removed}) {
    for (const auto& path : *list) {
      if (!first) line += ", ";
      line += path;
      first = false;
    }
  }
  return line;
}

void preview_watch_loop(PreviewPaths paths, std::shared_ptr<PreviewState> state) {
  std::optional<base::FileWatcher> watcher;
  try {
    // Emplaced inside the try so a watcher that cannot be set up ends the loop through the same
    // "watching stopped" message.
    watcher.emplace(paths.project_dir);
    while (true) {
      // Waits without a limit for the first notice; an empty result just starts the wait again.
      std::vector<base::WatchEvent> batch = watcher->wait(std::nullopt);
      if (batch.empty()) continue;
      while (true) {
        // Each further notice restarts the quiet period, so a batch ends only 250 ms after its
        // last notice.
        std::vector<base::WatchEvent> more = watcher->wait(kQuietPeriod);
        if (more.empty()) break;
        batch.insert(batch.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
      }
      if (!batch_is_relevant(batch, paths.project_dir)) continue;
      render::SnapshotChanges changes;
      try {
        // A failed comparison is reported and the batch dropped; the loop goes on and the next
        // change tries again.
        changes = render::plan_snapshot_sync(paths.project_dir, paths.copy_dir);
      } catch (const base::ChainedError& e) {
        print_error(e.display());
        continue;
      }
      // Notices that leave the project equal to its copy start no build.
      if (changes.empty()) continue;
      print_dimmed(changed_line(changes));
      preview_rebuild(paths, *state);
    }
  } catch (const base::ChainedError& e) {
    print_error("watching stopped: " + e.display());
  }
}

}  // namespace vorb::cli
