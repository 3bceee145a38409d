#pragma once

#include <filesystem>
#include <optional>

#include "vorb-base/interrupt.h"

namespace vorb::base {

// A directory written beside `target` under a temporary name and then put in its place whole, so
// that `target` always holds a whole old directory or a whole new one, never a mix or nothing.
// The temporary name carries this process's id (owned_path.h); the constructor first removes the
// ones that killed processes left beside `target`.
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

 private:
  std::filesystem::path target_;
  std::filesystem::path staging_;
  std::optional<CleanupPath> on_interrupt_;
  bool committed_ = false;
};

}  // namespace vorb::base
