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

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

}  // namespace vorb::render
