#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "vorb-base/error.h"
#include "vorb-base/interrupt.h"

namespace vorb::base {

// The caller's judgement of a directory about to be replaced: true when it may go.
using DirCheck = std::function<bool(const std::filesystem::path& dir)>;

// Thrown when the directory in place failed the caller's DirCheck at the moment it was replaced;
// everything is put back as it was before the call.
class TargetRefused : public ChainedError {
 public:
  TargetRefused() : ChainedError("the directory in place was refused") {}
};

// A directory written beside `target` under a temporary name and then put in its place whole, so
// that `target` always holds a whole old directory or a whole new one, never a mix. The temporary
// name carries this process's id (owned_path.h); what killed runs left beside `target` is the
// business of tidy_staged, called by whoever serialises the writers of `target`.
class StagedDir {
 public:
  // Creates the missing parents of `target` and a fresh, empty temporary directory beside it
  // (replacing one of the same name), registered for removal on an interrupt. Throws ChainedError
  // "creating {temporary}" over the system's text.
  explicit StagedDir(std::filesystem::path target);
  // Removes the temporary directory unless commit() has put it in place.
  ~StagedDir();
  StagedDir(const StagedDir&) = delete;
  StagedDir& operator=(const StagedDir&) = delete;

  // Where the new directory is written.
  const std::filesystem::path& path() const { return staging_; }

  // Puts the new directory in place of `target` by one exchange, or by a rename when `target` does
  // not exist, and then removes the old one (a failure to remove it is ignored). Where the system
  // refuses the exchange (EINVAL, ENOSYS, EXDEV: an overlay whose lower layer holds `target`),
  // the old directory first steps aside, or, when it cannot move either, is removed where it
  // stands (its folders before its top-level files, so that a manifest there goes last). Throws
  // ChainedError with the system's text, `target` unchanged except after such a removal.
  void commit();

  // commit() for a directory that goes with a file made from it (a build and its package): the
  // finished file `file` is renamed over `companion`, and right after it the directory is put in
  // place, with nothing between the two and an interrupt held off (DeferExit) until both are done.
  // The directory that was in place is judged with `replaceable` once it has stepped aside; when
  // it fails (something was written into it since the caller last looked), both are put back and
  // TargetRefused is thrown. Before the first rename a record of the pair is written beside
  // `target` (a failure names it: "writing {record}"); a process killed between the renames leaves
  // it, and tidy_staged finishes the job from it. When the directory cannot be put in place after
  // the file was, the previous `companion` is put back (from a hard link made beforehand; without
  // one, or when the previous directory is already gone, `companion` is removed), so `target` and
  // `companion` never come from two runs. Throws Interrupted when an interrupt came before the
  // first rename, and ChainedError with the system's text; on a throw `target` and `companion` are
  // as they were (but see above), and `file` is left to its owner. Callers that must know the
  // work was done inside the same deferral hold a DeferExit of their own around the call.
  void commit_with(const std::filesystem::path& file, const std::filesystem::path& companion,
                   const DirCheck& replaceable);

 private:
  std::filesystem::path target_;
  std::filesystem::path staging_;
  std::optional<CleanupPath> on_interrupt_;
  bool committed_ = false;
};

// Removes what runs that are gone left beside `target` and `companion`: staged directories, the
// old directories they were replacing, the records of commit_with, the temporaries of `companion`
// (owned_sibling) and the hard links commit_with keeps of the previous one. A commit_with that a
// killed run had begun, whose file is in place while its directory is not, is finished first, so
// `target` and `companion` again come from one run; when the directory in place fails
// `replaceable`, the previous file is put back instead. Every such entry is taken to be a dead
// run's, whatever process id it carries: call this only while holding the lock that every writer
// of `target` holds. Errors are ignored.
void tidy_staged(const std::filesystem::path& target, const std::filesystem::path& companion,
                 const DirCheck& replaceable);

}  // namespace vorb::base
