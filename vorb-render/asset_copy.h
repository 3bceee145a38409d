#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorb-base/fs.h"
#include "vorb-core/manifest.h"

// Bringing the assets of a render into a build folder at a cost that follows what changed: a file
// that is already in the previous build unchanged reaches the new one by a hard link, with its
// measurement; any other is linked, cloned or copied as is safe, and measured.

namespace vorb::render {

// Where a build's file of an asset came from and what it was when the build hashed it: the
// stamp of the render's file when the build took it, and the stamp of the build's own file while
// its digest was taken (base::InodeStamp: any write since moves it).
struct AssetOrigin {
  base::InodeStamp source;
  // None when the build's file is not known to hold the bytes hashed (it changed meanwhile).
  std::optional<base::InodeStamp> copy;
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

  // Hard-links the previous build's file of `path` at `target` and returns its record and the
  // stamp of the file once linked, when it is known to hold the bytes of the render's file
  // `source` (whose stamp is `now`): the render's file is the one the previous build took, or
  // only its change time moved (a renderer copied it again) and its bytes hash to the record's
  // digest; and the previous build's file has the stamp it had when it was hashed, and the link
  // moved nothing but its change time. None otherwise, with nothing linked. Throws Interrupted.
  std::optional<std::pair<core::Asset, base::InodeStamp>> take_over(
      std::string_view path, const base::InodeStamp& now, const std::filesystem::path& source,
      const std::filesystem::path& target) const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;  // holds assets/<path>
  std::map<std::string_view, const core::Asset*> assets_;
  const AssetOrigins& origins_;
};

// Removes the folder `dir` of the build that the build in `build_dir` took files over from
// (PreviousBuild::take_over), errors ignored. The files the two share lose a name, which moves
// their change time and nothing else: their stamps in `origins` (those of `build_dir`) are moved
// with it, so that the next build may take them over in turn. A file found changed otherwise,
// before or after the removal, loses its stamp, and the next build copies it.
void remove_previous_build(const std::filesystem::path& dir, const std::filesystem::path& build_dir,
                           AssetOrigins& origins);

// Whether anything but the build reads the render directory's files after the build: a kept one
// (the preview's, rendered into again) must never share an inode with the build, since a renderer
// may rewrite its files in place; a discarded one may.
enum class RenderDirAfter { Discarded, Kept };

// Brings the asset `path` from `render_dir` to `build_dir`/assets/`path` (its missing parents made)
// and returns its measurement (probe_asset), recording in `origins` where it came from:
//  - when `previous` can take the asset over (PreviousBuild::take_over), the previous build's
//    file is hard-linked and its record returned, nothing read unless the render's file was
//    written again;
//  - else, with RenderDirAfter::Discarded, a regular file that nothing else links is hard-linked;
//  - else it is cloned or copied (base::copy_file_contents), never linked.
// A link the file system refuses (another device, EPERM, EMLINK, ...) falls back to the next way.
// The build folder's files are never written once in place, so a link to the previous build's
// file is as good as a copy. Throws ChainedError with the system's text, and Interrupted.
core::Asset bring_asset(const std::filesystem::path& render_dir, const std::string& path,
                        const std::filesystem::path& build_dir, RenderDirAfter after,
                        const PreviousBuild* previous, AssetOrigins& origins);

}  // namespace vorb::render
