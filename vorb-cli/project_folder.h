#pragma once

#include <filesystem>
#include <string_view>

namespace vorb::cli {

// Refuses a project argument that names a file, or a folder inside a project that is not the
// project's own folder, with a message that says what the command takes and which folder to pass:
// the nearest folder above `dir` that holds _quarto.yml, written relative to the working directory
// when `dir` is relative. `command` is the subcommand's name ("check"), for the command line the
// message suggests. A path that does not exist, a project folder and a folder with no project above
// it pass: the build reports those in its own words.
// Throws ChainedError.
void require_project_folder(std::string_view command, const std::filesystem::path& dir);

}  // namespace vorb::cli
