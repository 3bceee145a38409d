#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/diagnostic.h"

namespace vorb::render {

// One file of the vorb-html Quarto extension as the program carries it.
struct ExtensionFile {
  std::string_view name;
  std::string_view contents;  // CR LF at the end of every line
};

// The four files in the order they are written: _extension.yml, article.html, vorb-pre.lua,
// vorb-post.lua.
const std::vector<ExtensionFile>& embedded_extension_files();

// The value of the first line beginning with "version:" (at its first character): trimmed of
// blanks, then of leading and trailing `"`, then of `'`. None without such a line.
std::optional<std::string> extension_version_of(std::string_view manifest);

// The version of the embedded _extension.yml.
std::string embedded_extension_version();

// The version of `<project>/_extensions/vorb/_extension.yml`; none when that file is missing,
// unreadable, not UTF-8 or has no version line. Never reports an error.
std::optional<std::string> installed_extension_version(const std::filesystem::path& project);

// Writes the four files into `<project>/_extensions/vorb` (creating it), replacing files of the
// same name and leaving others there, and returns the paths written in order. When
// `<project>/_extensions` is itself a symbolic link it writes nothing and returns an empty list.
// Throws ChainedError with the system's error text and no context when a directory or file cannot
// be made.
std::vector<std::filesystem::path> install_extension(const std::filesystem::path& project);

// The build's extension step: installs the extension when the project has none, warns when the
// project's version differs from the embedded one, and returns the version the project is rendered
// with. Diagnostics are appended to `diagnostics`. An install failure is thrown under the context
// "installing the vorb-html extension". When nothing could be installed because `_extensions` is a
// symbolic link, the warning says so instead of claiming an install, and the embedded version is
// returned.
std::string ensure_project_extension(const std::filesystem::path& project,
                                     std::vector<core::Diagnostic>& diagnostics);

}  // namespace vorb::render
