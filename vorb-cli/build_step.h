#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/file_lock.h"
#include "vorb-base/held_dir.h"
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
// open with "[" and hold "] " (progress and tagged warnings) do, trimmed and indented by two
// blanks.
void quarto_message_sink(bool verbose, std::string_view line);

// Makes SIGINT and SIGTERM end a building command in order (vorb-base/interrupt.h): Quarto's
// process group is stopped, the work directory and any temporary package are removed, and the
// process ends with 130 or 143 after the one line "error: build interrupted". Call at the start of
// the command, before any other thread exists; the program's entry finishes the job
// (end_if_interrupted).
void handle_build_interrupts();

// Ends the process as an interrupted build when a signal has arrived; returns otherwise.
void end_if_interrupted();

// One command at a time builds a project: `build`, `check`, `publish --draft` and each preview
// build hold this lock on ".vorb/lock" in the project directory for the whole build (packing
// included). A second command waits a few seconds for the first to finish, then fails with
// "another vorb command is building this project (pid N)". A lock of a killed command never
// blocks: the kernel lets go of it. Once locked, what killed builds left in ".vorb" (staged build
// folders, temporary packages) is removed, or put in place where a killed build had already put
// its package there (render/build_output.h), unless a build into ".vorb" holds its OutputLock.
// When the project directory does not exist, or its ".vorb" cannot be made because the project is
// read-only, nothing is locked and the build goes on (and fails or runs read-only as it would).
// Throws ChainedError otherwise.
class ProjectLock {
 public:
  explicit ProjectLock(const std::filesystem::path& project_dir);

  // Called once when a patient lock starts to wait beyond the first few seconds, with the text
  // that names the holder ("another vorb command is building this project (pid N)").
  using OnWait = std::function<void(const std::string& held)>;

  // A lock that waits for as long as another command holds it (a preview build waits for a
  // `vorb build` to finish instead of failing): after the first few seconds `on_wait` is called
  // and the wait goes on until the holder lets go, or a stop signal arrives or work is cancelled
  // (base::Interrupted).
  ProjectLock(const std::filesystem::path& project_dir, const OnWait& on_wait);

 private:
  std::optional<base::FileLock> lock_;
};

// One build at a time writes into an output directory, whatever its project: `build` holds this
// lock on "<out>/.build.lock" (render::kOutputLockName) from before it renders until its folder
// and package are in place. A second build into the same directory waits a few seconds, then
// fails with "another vorb command is building into {out} (pid N)". The output directory is made
// when missing. Once locked, what killed builds left there is removed or finished
// (render::tidy_build_output): every such leftover is a dead run's, since a live one would hold
// the lock. Take it after the ProjectLock, always in that order, so that two commands never wait
// for each other. Throws ChainedError.
class OutputLock {
 public:
  explicit OutputLock(const std::filesystem::path& out);

  // The lock, and the tidying, only when no other command holds it: for a command that tidies an
  // output directory in passing (the project's ".vorb") and leaves it to the build that holds it
  // otherwise. None also when the lock cannot be taken, or when no build has made `out` an output
  // directory (it has no lock file yet).
  static std::optional<OutputLock> try_take(const std::filesystem::path& out);

 private:
  OutputLock(const std::filesystem::path& out, base::FileLock lock);
  base::FileLock lock_;
};

// A fresh directory `prefix` + 6 random letters and digits + ".vorb-" + the process id in the
// system's temporary directory, held by this process (base::DirHold) and removed with everything
// in it when the object goes away, or by the interrupt handling when the program is interrupted
// meanwhile. The renderer's process groups are recorded in it while it exists (one work directory
// at a time per process). Work directories
// that no live run holds (left by killed runs, in this pid namespace or another) are removed
// first, after the process groups they recorded are ended.
class WorkDir {
 public:
  // Throws ChainedError with the system's error.
  explicit WorkDir(std::string_view prefix = ".tmp");
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::optional<base::DirHold> hold_;
  std::filesystem::path path_;
  std::optional<base::CleanupPath> cleanup_;
};

// Removes the project copy and the render directory of a build made with work_build_options, once
// it is made and before it is packed: nothing reads them again, and an interrupt while a large
// asset is packed then has only the build's own copy to free.
void drop_render_inputs(const render::BuildOptions& options) noexcept;

// The options of a build that keeps its project copy, render output and build directory inside
// `work` ("src", "site" and "build"); the render directory is discarded after the build
// (render::RenderDirAfter::Discarded), every other flag at its default.
render::BuildOptions work_build_options(const WorkDir& work);

}  // namespace vorb::cli
