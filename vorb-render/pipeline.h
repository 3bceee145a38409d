#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/staged_dir.h"
#include "vorb-core/diagnostic.h"
#include "vorb-core/manifest.h"
#include "vorb-render/asset_copy.h"
#include "vorb-render/build_output.h"
#include "vorb-render/renderer.h"

namespace vorb::render {

// Where a finished build goes: into `out_dir` at the end of the pipeline, or left staged beside it
// for the caller to put in place later (together with a package made from it).
enum class Placement { InPlace, Staged };

// The directories and flags of one build.
struct BuildOptions {
  std::filesystem::path copy_dir;    // the private project copy the renderer works in
  std::filesystem::path render_dir;  // the renderer's output directory
  std::filesystem::path out_dir;     // receives pages/, assets/ and manifest.json
  std::optional<std::string> git_sha;
  std::optional<std::string> image_digest;
  bool strict = false;       // a missing vorb.toml stops the build
  bool incremental = false;  // reuse the previous render and render only what changed
  Placement placement = Placement::InPlace;
  // Whether the render directory is read again after this build (bring_asset): Discarded only
  // when it is removed unread once the build is made.
  RenderDirAfter render_dir_after = RenderDirAfter::Kept;
  // The previous build from the same render directory, whose unchanged assets the build links
  // rather than copies and measures again; it must stay in place until the build is made.
  const PreviousBuild* previous = nullptr;
};

// What a finished build returns.
struct BuildOutcome {
  core::Manifest manifest;
  std::vector<core::Diagnostic> diagnostics;  // in the order the steps produced them
  std::filesystem::path out_dir;
  // With Placement::Staged: the build, written beside `out_dir` and not yet in its place. Dropping
  // it without a commit removes it and leaves `out_dir` as it was.
  std::unique_ptr<base::StagedDir> staged;
  // What the build wrote into its folder, for checking the folder and its package against.
  BuildListing written;
  // Where each asset's file came from, for the next build to reuse (PreviousBuild).
  AssetOrigins asset_origins;
};

// Receives each renderer output line, with the copy's path mapped back to the project's.
using MessageSink = std::function<void(std::string_view line)>;

// The embed hosts whose iframes a page may keep.
inline constexpr std::string_view kFrameHosts[] = {"www.youtube-nocookie.com", "www.youtube.com",
                                                   "youtube.com", "player.vimeo.com"};

// Turns a project directory into a build directory: loads the project, keeps its extension and
// copy current, renders the copy, reads the pages, copies and measures the assets, runs the page
// passes, assembles, checks and writes the manifest. With Placement::InPlace, the folder is checked
// against what the build wrote (check_build_folder) before it replaces `out_dir`. In an incremental
// build, the page sources of a partial render that failed are rendered again with the next one
// (incremental_inputs). Throws ChainedError when a step cannot go on; problems that do not stop
// the build come back as diagnostics.
BuildOutcome run_build_pipeline(const std::filesystem::path& project_dir,
                                const BuildOptions& options, Renderer& renderer,
                                const MessageSink& sink);

}  // namespace vorb::render
