#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorb::base {

// Unpacks the gzip-compressed tar archive `archive` into the existing directory `dest`, reading
// the file through an 8 KiB buffer. Entries are confined to `dest`: an absolute path or a ".."
// component is refused, and nothing is written through a symbolic link (libarchive's secure
// extraction flags). Regular files keep their permission bits. Throws ChainedError: the system's
// error (no context) when the file cannot be opened; otherwise the reason the archive could not
// be read or unpacked. What was unpacked before a failure stays in `dest`.
void extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest);

// The contents of the regular-file entry `name` of the zstd-compressed tar archive `archive` (ustar
// or GNU headers, GNU long names), when it holds at most `limit` bytes. None when the file cannot
// be read, is not such an archive, or has no such entry. Only the archive before the entry is
// decompressed.
// Hands the contents of that entry to `consume` in pieces of at most 64 KiB, as they are
// decompressed; true when the whole entry was read. False as read_zstd_tar_entry gives none
// (`consume` may have seen part of a damaged entry). Memory stays bounded whatever the sizes.
// Throws ChainedError with the system's text when the archive cannot be opened for want of
// descriptors or memory (is_resource_shortage), which says nothing of what it holds.
bool stream_zstd_tar_entry(const std::filesystem::path& archive, std::string_view name,
                           const std::function<void(std::string_view bytes)>& consume);

std::optional<std::string> read_zstd_tar_entry(const std::filesystem::path& archive,
                                               std::string_view name, std::size_t limit);

}  // namespace vorb::base
