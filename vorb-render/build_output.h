#pragma once

#include <filesystem>

// The two things a build leaves in its output directory: the folder `build` (pages, assets and
// manifest.json) and the package `build.tar.zst` made from it. Both are replaced together at the
// very end of a build (base::StagedDir::commit_with), so they always come from one build.

namespace vorb::render {

inline constexpr const char* kBuildFolderName = "build";
inline constexpr const char* kPackageName = "build.tar.zst";

// Whether the folder `dir` is one that a build may replace: it does not exist, or it is an empty
// folder, or it holds a manifest.json that reads as a build's manifest and nothing but what that
// manifest accounts for: its page files under pages/, its assets under assets/, and the folders on
// the way to them. Links, other files and other folders make it someone else's.
bool is_replaceable_build(const std::filesystem::path& dir);

// Throws ChainedError "{out}/build holds files that vorb did not write; remove it or choose another
// --out" unless the build folder in the output directory `out` is_replaceable_build.
void require_replaceable_build(const std::filesystem::path& out);

// Removes what builds that were killed left in the output directory `out`: staged build folders,
// temporary packages and their records. A build killed between putting its package and its folder
// in place gets its folder put in place now, so the two again come from one build.
void tidy_build_output(const std::filesystem::path& out);

}  // namespace vorb::render
