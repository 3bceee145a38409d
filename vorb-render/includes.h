#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorb::render {

// The project files that `source` pulls in with `{{< include file >}}` shortcodes, directly or through
// included files, as project-relative paths with "/" separators, sorted bytewise without repeats.
// Never fails: a file that cannot be read is simply not scanned, and an include that climbs above the
// project root is dropped.
std::vector<std::string> collect_includes(const std::filesystem::path& project_root,
                                          const std::string& source);

}  // namespace vorb::render
