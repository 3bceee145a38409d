#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vorb-cli/commands.h"

namespace vorb::cli {

// The oldest Quarto that renders vorb projects, and the one the hub builds with.
inline constexpr uint32_t kMinQuartoMajor = 1;
inline constexpr uint32_t kMinQuartoMinor = 8;
inline constexpr std::string_view kHubQuartoVersion = "1.8.26";

// The major and minor numbers of a version text "MAJOR.MINOR[.anything]": each piece read as an
// unsigned 32-bit decimal (digits, an optional leading "+"); a missing piece or one that is not
// such a number counts as 0.
struct QuartoVersionNumbers {
  uint32_t major = 0;
  uint32_t minor = 0;
  bool operator==(const QuartoVersionNumbers&) const = default;
};
QuartoVersionNumbers read_quarto_version_numbers(std::string_view version);

// True when `version` is older than 1.8 (a major of 0 included).
bool quarto_too_old(std::string_view version);

// The first executable regular file named `name` (links followed) in the directories of the
// search path `path_value`, split at ":"; an empty entry is the current directory. None when
// `path_value` is none or no directory holds one.
std::optional<std::filesystem::path> find_in_search_path(
    std::string_view name, std::optional<std::string_view> path_value);

// find_in_search_path with the process's PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Which languages a project's code needs, from its marker files and its pages' code cells.
struct CodeLanguages {
  bool python = false;
  bool julia = false;
  bool r = false;
  bool operator==(const CodeLanguages&) const = default;
};

// Sets the flags for the code cells ("```{python", "```{julia", "```{r" anywhere in the text) of
// the .qmd files below `dir`, at most four levels deep (files directly in `dir` are level 1).
// Entries whose name begins with "." are skipped, links are not followed, and whatever cannot be
// read is passed over.
void find_code_cells(const std::filesystem::path& dir, CodeLanguages& languages);

// `vorb doctor`: one line on standard error per finding about the program, Quarto, `dir` as a
// project, its vorb.toml, its vorb-html extension and the tools its code cells need. Returns
// Failure when it printed an error line, else Success. Changes nothing and never throws.
ExitCode run_doctor(std::filesystem::path dir);

}  // namespace vorb::cli
