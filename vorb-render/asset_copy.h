#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/manifest.h"

// Bringing the assets of a render into a build folder at a cost that follows what changed: a file
// that is already in the previous build unchanged reaches the new one by a hard link, with its
// measurement; any other is linked, cloned or copied as is safe, and measured.

namespace vorb::render {

// What the render's file of an asset was when a build took it: its identity and the stamp that a
// write moves (size and modification time). The change time is left out: renderers rewrite an
// unchanged resource in place at every render, keeping its modification time, which moves the
// change time alone.
struct AssetOrigin {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const AssetOrigin&) const = default;
};

// Asset path -> the origin of its copy in a build.
using AssetOrigins = std::map<std::string, AssetOrigin, std::less<>>;

// A finished build whose assets the next build from the same render directory may take over.
// Refers to `assets` and `origins`, which must outlive it.
class PreviousBuild {
 public:
  PreviousBuild(std::filesystem::path dir, const std::vector<core::Asset>& assets,
                const AssetOrigins& origins);

  // The previous build's file and record of `path` when its origin is `now`; none otherwise.
  const core::Asset* unchanged(std::string_view path, const AssetOrigin& now) const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;  // holds assets/<path>
  std::map<std::string_view, const core::Asset*> assets_;
  const AssetOrigins& origins_;
};

// Whether anything but the build reads the render directory's files after the build: a kept one
// (the preview's, rendered into again) must never share an inode with the build, since a renderer
// may rewrite its files in place; a discarded one may.
enum class RenderDirAfter { Discarded, Kept };

// Brings the asset `path` from `render_dir` to `build_dir`/assets/`path` (its missing parents made)
// and returns its measurement (probe_asset), recording in `origins` what the render's file was:
//  - when `previous` holds the asset and records the same origin as the render's file has now, the
//    previous build's file is hard-linked and its record returned, nothing read;
//  - else, with RenderDirAfter::Discarded, a regular file that nothing else links is hard-linked;
//  - else it is cloned or copied (base::copy_file_contents), never linked.
// A link the file system refuses (another device, EPERM, EMLINK, ...) falls back to the next way.
// The build folder's files are never written once in place, so a link to the previous build's
// file is as good as a copy. Throws ChainedError with the system's text, and Interrupted.
core::Asset bring_asset(const std::filesystem::path& render_dir, const std::string& path,
                        const std::filesystem::path& build_dir, RenderDirAfter after,
                        const PreviousBuild* previous, AssetOrigins& origins);

}  // namespace vorb::render
