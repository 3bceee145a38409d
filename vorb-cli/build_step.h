#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "vorb-base/interrupt.h"
#include "vorb-render/pipeline.h"

namespace vorb::cli {

// Every build of the program: finds Quarto and runs the render pipeline with it, printing Quarto's
// progress lines (all of its lines with `verbose`) dimmed on standard error. The pipeline's result
// or error is returned unchanged, except that without `verbose` a failed render's one-line error
// says that --verbose shows the rest of Quarto's output.
render::BuildOutcome render_project(const std::filesystem::path& project_dir,
                                    const render::BuildOptions& options, bool verbose);

// Prints or drops one renderer line: blank lines never print; without `verbose` only lines that
// open with "[" and hold "] " (progress and tagged warnings) do, trimmed and indented by two blanks.
void quarto_message_sink(bool verbose, std::string_view line);

// Makes SIGINT and SIGTERM end a building command in order (vorb-base/interrupt.h): Quarto's
// process group is stopped, the work directory and any temporary package are removed, and the
// process ends with 130 or 143 after the one line "error: build interrupted". Call at the start of
// the command, before any other thread exists; the program's entry finishes the job
// (end_if_interrupted).
void handle_build_interrupts();

// Ends the process as an interrupted build when a signal has arrived; returns otherwise.
void end_if_interrupted();

// A fresh directory `prefix` + 6 random letters and digits in the system's temporary directory,
// removed with everything in it when the object goes away, or by the interrupt handling when the
// program is interrupted meanwhile.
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
  std::optional<base::CleanupPath> cleanup_;
};

// The options of a build that keeps its project copy, render output and build directory inside
// `work` ("src", "site" and "build"); every flag at its default.
render::BuildOptions work_build_options(const WorkDir& work);

}  // namespace vorb::cli
