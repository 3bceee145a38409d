#pragma once

#include <filesystem>

namespace vorb::base {

// Unpacks the gzip-compressed tar archive `archive` into the existing directory `dest`, reading
// the file through an 8 KiB buffer. Entries are confined to `dest`: an absolute path or a ".."
// component is refused, and nothing is written through a symbolic link (libarchive's secure
// extraction flags). Regular files keep their permission bits. Throws ChainedError: the system's
// error (no context) when the file cannot be opened; otherwise the reason the archive could not
// be read or unpacked. What was unpacked before a failure stays in `dest`.
void extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace vorb::base
