#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorb-base/broadcast.h"
#include "vorb-base/rw_cell.h"
#include "vorb-core/manifest.h"
#include "vorb-postproc/link_index.h"
#include "vorb-render/asset_copy.h"
#include "vorb-site/page_index.h"
#include "vorb-site/theme.h"

namespace vorb::cli {

// The directories of one preview run, all inside its work directory except the project's.
struct PreviewPaths {
  std::filesystem::path project_dir;  // canonical
  std::filesystem::path copy_dir;     // <work>/src: the copy the renderer works on
  std::filesystem::path render_dir;   // <work>/site: render output, reused between builds
  std::filesystem::path build_root;   // <work>/build: parent of every build-<ms> directory
  bool verbose = false;               // show every renderer line
};

// One good build; never changed once made, shared read-only by the requests that use it. The
// lookups every page request needs are made once here.
struct PreviewBuild {
  PreviewBuild(core::Manifest built, std::filesystem::path dir);
  PreviewBuild(const PreviewBuild&) = delete;
  PreviewBuild& operator=(const PreviewBuild&) = delete;

  core::Manifest manifest;
  std::filesystem::path out_dir;
  // What the build shows, as a digest of its manifest and page files: the same for two builds of
  // an unchanged project, whichever run made them.
  std::string digest;
  site::PageIndex pages;           // of `manifest` under "/p/<project>/"
  postproc::BuildLinkIndex links;  // of `manifest`
  // Where each asset's file came from, for the next build to take unchanged ones over. Read and
  // brought up to date only by the build that follows (builds run one at a time), never by a
  // request.
  mutable render::AssetOrigins asset_origins;
};

// What the preview tells open pages about builds.
struct BuildNotice {
  enum class Kind { Building, Reload, BuildError };
  Kind kind;
  std::string error{};  // BuildError only: the error with its causes
  std::string build{};  // Reload only: the new build's digest
};

// The number of notices an event stream may fall behind before it loses the oldest.
inline constexpr std::size_t kNoticeCapacity = 16;

// The preview's shared state. `current` and `last_error` are never locked together; readers copy
// what they need and work without a lock.
struct PreviewState {
  site::SiteContext site;
  std::shared_ptr<base::Broadcast<BuildNotice>> events =
      base::Broadcast<BuildNotice>::create(kNoticeCapacity);
  base::RwCell<std::shared_ptr<const PreviewBuild>> current;
  base::RwCell<std::optional<std::string>> last_error;
  // The `Host` values answered (any other gets 421); empty: every value. Set before serving starts.
  std::vector<std::string> accepted_hosts;
  // The <ms> of the newest build directory name handed out, so that names never repeat.
  std::atomic<std::uint64_t> last_build_ms{0};
};

// The current build, or none while no build has succeeded. Holds the lock only for the copy.
std::shared_ptr<const PreviewBuild> current_build(const PreviewState& state);

// The <ms> of the next build directory: the clock's milliseconds since 1970 (0 before it), moved
// past `last_ms` when the clock repeated itself or went back, so that a new build never reuses
// (and so never clears) a directory that is being served.
std::uint64_t next_build_ms(std::uint64_t now_ms, std::uint64_t last_ms);

// One preview build on the calling thread: announces Building, takes the project lock (waiting
// for as long as another command holds it, with a line saying so), renders into a fresh
// <build_root>/build-<ms>, prints the diagnostics (link warnings included) and its summary, swaps
// it in as the current build, removes the previous one's directory and announces Reload. A failure
// is printed, kept as the last error and announced as BuildError; it never escapes.
void preview_rebuild(const PreviewPaths& paths, PreviewState& state);

}  // namespace vorb::cli
