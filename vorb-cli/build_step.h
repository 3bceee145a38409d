#pragma once

#include <filesystem>
#include <string_view>

#include "vorb-render/pipeline.h"

namespace vorb::cli {

// Every build of the program: finds Quarto and runs the render pipeline with it, printing Quarto's
// progress lines (all of its lines with `verbose`) dimmed on standard error. The pipeline's result
// or error is returned unchanged.
render::BuildOutcome render_project(const std::filesystem::path& project_dir,
                                    const render::BuildOptions& options, bool verbose);

// Prints or drops one renderer line: blank lines never print; without `verbose` only lines that
// open with "[" and hold "] " (progress and tagged warnings) do, trimmed and indented by two blanks.
void quarto_message_sink(bool verbose, std::string_view line);

// A fresh directory `prefix` + 6 random letters and digits in the system's temporary directory,
// removed with everything in it when the object goes away.
class WorkDir {
 public:
  // Throws ChainedError with the system's error.
  explicit WorkDir(std::string_view prefix = ".tmp");
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vorb::cli
