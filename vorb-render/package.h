#pragma once

#include <filesystem>
#include <string>

#include "vorb-render/build_output.h"

namespace vorb::render {

// Packs every regular file below `build_dir` (links and directories leave no entry) into a GNU tar
// stream compressed as one zstd frame at level 19, written to the file `file` (created or
// truncated) on its way to the name `package`, and returns "blake3:" and the hex digest of the
// finished file. Entries are sorted segment by segment and carry no times or owners, so equal
// contents give equal packages. `file` and `package` may lie inside `build_dir`; neither is packed.
// base::Interrupted is thrown between files. Throws ChainedError: "listing {}" when an entry of
// the build directory cannot be listed, "reading {}" when a file cannot be read (a package missing
// a file is never reported as made), "creating {package}" when the file cannot be created, and
// "writing {file}" over "adding {}" or "finishing the package" when the bytes cannot be written. On
// a throw `file` is left for the caller to remove. With `packed`, the name and size of each file
// packed is added to it, for the caller to check against what the build wrote
// (check_build_listing).
std::string write_package_file(const std::filesystem::path& build_dir,
                               const std::filesystem::path& file,
                               const std::filesystem::path& package,
                               BuildListing* packed = nullptr);

// write_package_file through a temporary sibling of `package` (".build.tar.zst.vorb-<pid>",
// base/owned_path.h) renamed over `package` at the end, so a failed or interrupted run leaves any
// earlier package as it was and no sibling.
// Throws as write_package_file, and "creating {package}" when it cannot be put in place.
std::string write_build_package(const std::filesystem::path& build_dir,
                                const std::filesystem::path& package,
                                BuildListing* packed = nullptr);

// Orders "/"-separated paths segment by segment, each segment compared as bytes, a path that runs
// out of segments first sorting first: "a/b" < "a/c/d" < "a-b".
bool package_path_less(const std::string& a, const std::string& b);

}  // namespace vorb::render
