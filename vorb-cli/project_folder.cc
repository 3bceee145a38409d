/*
 * Checks the path a command is given before it builds: a project folder, a missing path or a
 * folder with no project above it passes silently, while a file or a folder below a project is
 * refused with a ChainedError naming the folder to pass instead. project_above walks parent
 * folders looking for _quarto.yml, and shell_word makes the suggested folder fit to paste into a
 * command line.
 */
#include "vorb-cli/project_folder.h"

#include <optional>
#include <string>
#include <system_error>

#include "vorb-base/error.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace fs = std::filesystem;
namespace {

bool holds_quarto_settings(const fs::path& folder) {
  std::error_code ec;
  // An error, such as an unreadable folder, counts as no settings, so the walk goes on upward.
  return fs::is_regular_file(folder / "_quarto.yml", ec);
}

// `path` as one word of a shell command line: unchanged when it is made of characters no shell
// reads specially, else in single quotes.
std::string shell_word(const std::string& path) {
  // An empty path is not plain, so it is quoted as '' rather than vanishing from the suggested
  // command line.
  bool plain = !path.empty();
  for (char c : path) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("_-./+,:@%=").find(c) != std::string_view::npos);
  }
  return plain ? path : shell_quote(path);
}

// The nearest folder above `path` (absolute, normalised) that holds _quarto.yml.
std::optional<fs::path> project_above(const fs::path& path) {
  // Starts at the parent and stops after checking the root: /a/b/c.qmd checks /a/b, /a, then /.
  for (fs::path folder = path.parent_path();; folder = folder.parent_path()) {
    if (holds_quarto_settings(folder)) return folder;
    if (folder == folder.root_path() || folder.empty()) return std::nullopt;
  }
}

}  // namespace

void require_project_folder(std::string_view command, const fs::path& dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  // A missing or unreadable path is left for the build to report.
  if (ec || !fs::exists(status)) return;
  const bool is_folder = fs::is_directory(status);
  if (is_folder && holds_quarto_settings(dir)) return;

  const fs::path absolute = fs::absolute(dir, ec).lexically_normal();
  // If the absolute path cannot be formed, no project is looked for and the path is treated as
  // having none above it.
  std::optional<fs::path> project = ec ? std::nullopt : project_above(absolute);
  const std::string takes = "`vorb " + std::string(command) +
                            "` takes the project folder, the one that holds _quarto.yml";
  if (!project) {
    // A folder with no project above passes; only a file is refused in this case.
    if (is_folder) return;
    throw base::ChainedError(dir.string() + " is a file; " + takes +
                             ", and no folder above it has one; `vorb init` makes a folder a "
                             "project");
  }
  fs::path shown = *project;
  if (dir.is_relative()) {
    // A relative argument gets a relative suggestion: from proj/notes, page.qmd gives "..", and
    // from proj itself the empty result becomes ".".
    shown = project->lexically_relative(fs::current_path(ec));
    if (ec) shown = *project;
    if (shown.empty()) shown = ".";
  }
  throw base::ChainedError(dir.string() + (is_folder ? " has no _quarto.yml; " : " is a file; ") +
                           takes + ": run `vorb " + std::string(command) + " " +
                           shell_word(shown.string()) + "`");
}

}  // namespace vorb::cli
