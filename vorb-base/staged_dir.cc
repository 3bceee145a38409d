#include "vorb-base/staged_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/owned_path.h"

namespace vorb::base {
namespace fs = std::filesystem;

StagedDir::StagedDir(fs::path target)
    : target_(std::move(target)), staging_(owned_sibling(target_)) {
  const std::string stem = "." + target_.filename().string();
  with_context("creating " + staging_.string(), [&] {
    if (target_.has_parent_path()) make_directories(target_.parent_path());
    remove_orphans(target_.parent_path(),
                   [&](std::string_view s) { return s == stem || s == stem + ".old"; });
    remove_tree(staging_);  // what an earlier failed run of this process may have left
    on_interrupt_.emplace(staging_);
    if (::mkdir(staging_.c_str(), 0777) != 0) throw os_error(errno);
  });
}

StagedDir::~StagedDir() {
  if (committed_) return;
  std::error_code ignored;
  fs::remove_all(staging_, ignored);
}

void StagedDir::commit() {
  // After the exchange the staging name holds the old directory, which is removed below.
  if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      // No old directory: a plain rename puts the new one in place.
      if (::rename(staging_.c_str(), target_.c_str()) != 0) throw os_error(errno);
      committed_ = true;
      return;
    }
    if (err != EINVAL && err != ENOSYS) throw os_error(err);
    // A file system without exchange: the old directory steps aside first, leaving a moment
    // without `target` but never a mix of two builds.
    const fs::path old =
        target_.parent_path() / owned_name("." + target_.filename().string() + ".old");
    remove_tree(old);
    CleanupPath old_on_interrupt(old);
    if (::rename(target_.c_str(), old.c_str()) != 0) throw os_error(errno);
    if (::rename(staging_.c_str(), target_.c_str()) != 0) {
      const int rename_err = errno;
      ::rename(old.c_str(), target_.c_str());
      throw os_error(rename_err);
    }
    committed_ = true;
    std::error_code ignored;
    fs::remove_all(old, ignored);
    return;
  }
  committed_ = true;
  std::error_code ignored;
  fs::remove_all(staging_, ignored);
}

}  // namespace vorb::base
