#pragma once

#include <filesystem>
#include <string>

namespace vorb::render {

// Packs every regular file below `build_dir` (links and directories leave no entry) into a GNU tar
// stream compressed as one zstd frame at level 19, written to `package`, and returns
// "blake3:" and the hex digest of the finished file. Entries are sorted segment by segment and
// carry no times or owners, so equal contents give equal packages. `package` may lie inside
// `build_dir`; it is not packed into itself.
//
// The package is written to a temporary sibling (".build.tar.zst.vorb-<pid>", base/owned_path.h)
// and renamed over `package` at the end, so a failed run leaves any earlier package as it was; the
// sibling is removed when the run fails or is interrupted (base::Interrupted is thrown between
// files), and siblings left by killed processes are removed first. Throws ChainedError: "listing
// {}" when an entry of the build directory cannot be listed, "reading {}" when a file cannot be
// read (a package missing a file is never reported as made), "creating {}" when the package cannot
// be created or put in place, and "writing {temporary}" over "adding {}" or "finishing the
// package" when the bytes cannot be written.
std::string write_build_package(const std::filesystem::path& build_dir,
                                const std::filesystem::path& package);

// Orders "/"-separated paths segment by segment, each segment compared as bytes, a path that runs
// out of segments first sorting first: "a/b" < "a/c/d" < "a-b".
bool package_path_less(const std::string& a, const std::string& b);

}  // namespace vorb::render
