#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorb::render {

// The whole file as bytes. Throws ChainedError with the system's error text and no context.
std::string read_file(const std::filesystem::path& file);

// Creates or truncates `file` and writes `data`. Throws ChainedError with the system's error text.
void write_file_in_place(const std::filesystem::path& file, std::string_view data);

// Writes `data` to a temporary sibling (".{name}.vorb-{pid}") and renames it over `file`, so that a
// reader never sees a half-written file. Throws ChainedError with the system's error text; the
// temporary file is removed on failure.
void write_file_atomically(const std::filesystem::path& file, std::string_view data);

}  // namespace vorb::render
