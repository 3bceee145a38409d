#include "vorb-render/asset_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-render/asset_probe.h"

namespace vorb::render {
namespace fs = std::filesystem;

PreviousBuild::PreviousBuild(fs::path dir, const std::vector<core::Asset>& assets,
                             const AssetOrigins& origins)
    : dir_(std::move(dir)), origins_(origins) {
  for (const core::Asset& asset : assets) assets_.emplace(asset.path, &asset);
}

namespace {

// Whether `a` and `b` differ in their change time at most: what a new link or unlink moves.
bool same_but_change_time(base::InodeStamp a, base::InodeStamp b) {
  a.ctime_ns = b.ctime_ns;
  return a == b;
}

// A hard link of `from` at `to`; false when the file system refuses one (the caller copies).
bool hard_link(const fs::path& from, const fs::path& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::optional<std::pair<core::Asset, base::InodeStamp>> PreviousBuild::take_over(
    std::string_view path, const base::InodeStamp& now, const fs::path& source,
    const fs::path& target) const {
  auto origin = origins_.find(path);
  auto asset = assets_.find(path);
  if (origin == origins_.end() || asset == assets_.end() || !origin->second.copy) return {};
  if (origin->second.source != now) {
    // A renderer that copies an unchanged file again keeps its modification time and moves its
    // change time: its bytes tell whether it is the same.
    if (!same_but_change_time(origin->second.source, now) ||
        "blake3:" + base::blake3_file_hex(source) != asset->second->hash) {
      return {};
    }
  }
  // The previous build's folder is the user's to damage: its file is taken only as it was hashed.
  const fs::path old = dir_ / "assets" / std::string(path);
  if (base::lstat_stamp(old) != origin->second.copy || !hard_link(old, target)) return {};
  std::optional<base::InodeStamp> linked = base::lstat_stamp(target);
  if (!linked || !same_but_change_time(*linked, *origin->second.copy)) {
    std::error_code ignored;
    fs::remove(target, ignored);
    return {};
  }
  return std::pair{*asset->second, *linked};
}

void remove_previous_build(const fs::path& dir, const fs::path& build_dir, AssetOrigins& origins) {
  auto stamp_of = [&](const std::string& path) {
    return base::lstat_stamp(build_dir / "assets" / path);
  };
  for (auto& [path, origin] : origins) {
    if (origin.copy && stamp_of(path) != origin.copy) origin.copy.reset();
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  for (auto& [path, origin] : origins) {
    if (!origin.copy) continue;
    std::optional<base::InodeStamp> now = stamp_of(path);
    if (now && same_but_change_time(*now, *origin.copy)) {
      origin.copy = now;
    } else {
      origin.copy.reset();
    }
  }
}

core::Asset bring_asset(const fs::path& render_dir, const std::string& path,
                        const fs::path& build_dir, RenderDirAfter after,
                        const PreviousBuild* previous, AssetOrigins& origins) {
  const fs::path source = render_dir / path, target = build_dir / "assets" / path;
  base::make_directories(target.parent_path());
  struct stat st {};
  // The file as the render left it, a link followed as a copy would follow it.
  if (::stat(source.c_str(), &st) != 0) throw base::os_error(errno);
  const base::InodeStamp now = base::inode_stamp(st);
  if (previous) {
    if (auto kept = previous->take_over(path, now, source, target)) {
      origins[path] = AssetOrigin{now, kept->second};
      return kept->first;
    }
  }
  struct stat own {};
  // Only a regular file of the render's own (one name, not a link to elsewhere) is linked: a
  // file with other names may be written through them.
  const bool linkable = after == RenderDirAfter::Discarded && ::lstat(source.c_str(), &own) == 0 &&
                        S_ISREG(own.st_mode) && own.st_nlink == 1;
  if (!linkable || !hard_link(source, target)) base::copy_file_bytes(source, target);
  // The digest is the file's only when nothing wrote it while it was read.
  std::optional<base::InodeStamp> before = base::lstat_stamp(target);
  core::Asset asset = probe_asset(path, target);
  std::optional<base::InodeStamp> hashed = base::lstat_stamp(target);
  origins[path] = AssetOrigin{now, before == hashed ? hashed : std::nullopt};
  return asset;
}

}  // namespace vorb::render
