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
// Each file is read once, for its entry, in pieces, and hashed as it is read. base::Interrupted is
// thrown within a few milliseconds of an interrupt, whatever is being compressed. Throws
// ChainedError: "listing {}" when an entry of the build directory cannot be listed, "reading {}"
// when a file cannot be read (a package missing a file is never reported as made), "creating
// {package}" when the file cannot be created, and "writing {file}" over "adding {}" or "finishing
// the package" when the bytes cannot be written. On a throw `file` is left for the caller to
// remove.
// With `written`, the package must hold exactly what the build wrote, checked as it is written:
// each file is one that `written` lists, of the size listed (checked before its bytes are packed)
// and with the digest listed (checked on its last byte), and none listed is missing; else
// ChainedError listing_problem("the build folder", ...) with " is not the build's", " has {n}
// bytes where the build wrote {m}", " has other bytes than the build wrote" or " is missing", or
// "the build folder changed while it was packed: {name} was written or replaced" when a file's
// stamp moved while it was read. With `packed`, each file's stamp while it was read is added to
// it, for the caller to check the folder against (check_packed_folder).
std::string write_package_file(const std::filesystem::path& build_dir,
                               const std::filesystem::path& file,
                               const std::filesystem::path& package,
                               const BuildListing* written = nullptr,
                               PackedFiles* packed = nullptr);

// write_package_file through a temporary sibling of `package` (".build.tar.zst.vorb-<pid>",
// base/owned_path.h) renamed over `package` at the end, so a failed or interrupted run leaves any
// earlier package as it was and no sibling.
// Throws as write_package_file, and "creating {package}" when it cannot be put in place.
std::string write_build_package(const std::filesystem::path& build_dir,
                                const std::filesystem::path& package,
                                const BuildListing* written = nullptr,
                                PackedFiles* packed = nullptr);

// Orders "/"-separated paths segment by segment, each segment compared as bytes, a path that runs
// out of segments first sorting first: "a/b" < "a/c/d" < "a-b".
bool package_path_less(const std::string& a, const std::string& b);

}  // namespace vorb::render
