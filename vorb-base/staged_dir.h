#pragma once

#include <filesystem>
#include <optional>

#include "vorb-base/interrupt.h"

namespace vorb::base {

// A directory written beside `target` under a temporary name and then put in its place whole, so
// that `target` always holds a whole old directory or a whole new one, never a mix or nothing.
// The temporary name carries this process's id (owned_path.h); the constructor first removes the
// ones that killed processes left beside `target` (tidy_staged without a companion).
class StagedDir {
 public:
  // Creates the missing parents of `target` and a fresh, empty temporary directory beside it,
  // registered for removal on an interrupt. Throws ChainedError "creating {temporary}" over the
  // system's text.
  explicit StagedDir(std::filesystem::path target);
  // Removes the temporary directory unless commit() has put it in place.
  ~StagedDir();
  StagedDir(const StagedDir&) = delete;
  StagedDir& operator=(const StagedDir&) = delete;

  // Where the new directory is written.
  const std::filesystem::path& path() const { return staging_; }

  // Puts the new directory in place of `target` by one rename (an exchange when `target` exists)
  // and then removes the old one; a failure to remove the old one is ignored (a later run removes
  // it). Throws ChainedError with the system's text, `target` unchanged.
  void commit();

  // commit() for a directory that goes with a file made from it (a build and its package): the
  // finished file `file` is renamed over `companion`, and right after it the directory is
  // exchanged into place, with no check or write between the two and an interrupt held off
  // (DeferExit) until both are done. Before the first rename a record of the pair is written
  // beside `target`; a process killed between the renames leaves it, and tidy_staged finishes the
  // job from it. When the directory cannot be put in place after the file was, the previous
  // `companion` is put back (from a hard link made beforehand; without one `companion` is
  // removed), so `target` and `companion` still come from one run. Throws Interrupted when an
  // interrupt came before the first rename, and ChainedError with the system's text; on a throw
  // `target` and `companion` are as they were, and `file` is left to its owner.
  void commit_with(const std::filesystem::path& file, const std::filesystem::path& companion);

 private:
  std::filesystem::path target_;
  std::filesystem::path staging_;
  std::optional<CleanupPath> on_interrupt_;
  bool committed_ = false;
};

// Removes what processes that are gone left beside `target`: their staged directories, the old
// directories they were replacing and the records of commit_with, and, with `companion`, the
// temporaries beside it (owned_sibling, and the hard link commit_with keeps of the previous file).
// A commit_with that a killed process had begun, whose file is in place while its directory is
// not, is finished first: the directory is put in place, so `target` and `companion` again come
// from one run. Without `companion` such a record is only removed. Errors are ignored.
void tidy_staged(const std::filesystem::path& target,
                 const std::optional<std::filesystem::path>& companion = std::nullopt);

}  // namespace vorb::base
