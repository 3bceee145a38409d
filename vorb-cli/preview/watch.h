#pragma once

#include <memory>
#include <span>
#include <string>

#include "vorb-base/file_watcher.h"
#include "vorb-cli/preview/state.h"
#include "vorb-render/snapshot.h"

namespace vorb::cli {

// How long a burst of change notices must stay quiet before it is judged.
inline constexpr std::chrono::milliseconds kQuietPeriod{250};

// Whether a batch of notices below `project_dir` may concern the project: some notice names a path
// without a last component (the watcher lost track) or one outside the project's `.vorb` folder
// whose last component is not editor noise. What a build writes into `.vorb` (its lock, a build
// folder) is never a change: after a failed build, whose copy lags behind the project, it would
// start the next build, and so on without end.
bool batch_is_relevant(std::span<const base::WatchEvent> batch,
                       const std::filesystem::path& project_dir);

// The "  changed: ..." text (unpainted, no line feed): added, then changed, then removed paths,
// joined by ", ".
std::string changed_line(const render::SnapshotChanges& changes);

// The body of the watch thread: waits for a burst of changes below the project to settle, asks the
// snapshot whether the project differs from its copy, and if so prints the changed paths and
// rebuilds. Returns only when the watcher cannot be set up or fails, after printing
// "error: watching stopped: <reason>".
void preview_watch_loop(PreviewPaths paths, std::shared_ptr<PreviewState> state);

}  // namespace vorb::cli
