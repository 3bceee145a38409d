#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorb::base {

// Reads the whole file at `path`. Throws ChainedError "cannot read <path>: <OS message>".
std::string read_file(const std::filesystem::path& path);

// Replaces the file at `path` with `contents` so that readers see either the old file or the whole
// new one: the bytes go to a new temporary sibling in the same directory, which is synced and
// renamed over `path`; the directory is synced afterwards. With `mode`, the temporary gets exactly
// that mode (umask aside) before its first byte is written, so a 0600 file is never readable by
// others; without it, an existing file keeps its mode and a new one gets 0666 less the umask.
// On failure the temporary is removed, the old file is untouched, and ChainedError
// "cannot write <path>: <OS message>" is thrown.
void write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                       std::optional<mode_t> mode = std::nullopt);

}  // namespace vorb::base
