#include "vorb-render/asset_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

const core::Asset* PreviousBuild::unchanged(std::string_view path, const AssetOrigin& now) const {
  auto origin = origins_.find(path);
  if (origin == origins_.end() || origin->second != now) return nullptr;
  auto asset = assets_.find(path);
  return asset == assets_.end() ? nullptr : asset->second;
}

namespace {

AssetOrigin origin_of(const struct stat& st) {
  return AssetOrigin{
      st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A hard link of `from` at `to`; false when the file system refuses one (the caller copies).
bool hard_link(const fs::path& from, const fs::path& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

}  // namespace

core::Asset bring_asset(const fs::path& render_dir, const std::string& path,
                        const fs::path& build_dir, RenderDirAfter after,
                        const PreviousBuild* previous, AssetOrigins& origins) {
  const fs::path source = render_dir / path, target = build_dir / "assets" / path;
  base::make_directories(target.parent_path());
  struct stat st {};
  // The file as the render left it, a link followed as a copy would follow it.
  if (::stat(source.c_str(), &st) != 0) throw base::os_error(errno);
  const AssetOrigin origin = origin_of(st);
  if (previous) {
    if (const core::Asset* kept = previous->unchanged(path, origin)) {
      const fs::path old = previous->dir() / "assets" / path;
      struct stat was {};
      // The previous build's file is checked to be the one measured, cheaply: nothing writes a
      // build's files, but its folder is the user's to damage.
      if (::lstat(old.c_str(), &was) == 0 && S_ISREG(was.st_mode) &&
          static_cast<std::uint64_t>(was.st_size) == kept->size && hard_link(old, target)) {
        origins[path] = origin;
        return *kept;
      }
    }
  }
  struct stat own {};
  // Only a regular file of the render's own (one name, not a link to elsewhere) is linked: a
  // file with other names may be written through them.
  const bool linkable = after == RenderDirAfter::Discarded && ::lstat(source.c_str(), &own) == 0 &&
                        S_ISREG(own.st_mode) && own.st_nlink == 1;
  if (!linkable || !hard_link(source, target)) base::copy_file_bytes(source, target);
  origins[path] = origin;
  return probe_asset(path, target);
}

}  // namespace vorb::render
