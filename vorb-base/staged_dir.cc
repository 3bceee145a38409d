#include "vorb-base/staged_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/owned_path.h"

namespace vorb::base {
namespace fs = std::filesystem;
namespace {

// The names beside `target` whose stems are ".<target>" (staged directories), ".<target>.old"
// (directories being replaced on a file system without exchange) and ".<target>.commit" (records
// of commit_with).
std::string staged_stem(const fs::path& target) { return "." + target.filename().string(); }
std::string old_stem(const fs::path& target) { return staged_stem(target) + ".old"; }
std::string record_stem(const fs::path& target) { return staged_stem(target) + ".commit"; }

fs::path owned_beside(const fs::path& target, const std::string& stem, pid_t owner) {
  return target.parent_path() / (stem + ".vorb-" + std::to_string(owner));
}

// Puts the directory `from` in place of `to`: by an exchange when `to` exists, so that `to` names a
// whole directory throughout, else by a rename. Returns where the previous directory now lies
// (for the caller to remove), or none. On a file system without exchange the previous directory
// first steps aside to `old`, leaving a moment without `to` but never a mix of two.
std::optional<fs::path> move_into_place(const fs::path& from, const fs::path& to,
                                        const fs::path& old) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) return from;
  const int err = errno;
  if (err == ENOENT) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw os_error(errno);
    return std::nullopt;
  }
  if (err != EINVAL && err != ENOSYS) throw os_error(err);
  remove_tree(old);
  CleanupPath old_on_interrupt(old);
  if (::rename(to.c_str(), old.c_str()) != 0) throw os_error(errno);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int rename_err = errno;
    ::rename(old.c_str(), to.c_str());
    throw os_error(rename_err);
  }
  return old;
}

struct Identity {
  std::uintmax_t dev = 0, ino = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino)};
}

// A commit record names the staged directory and the file that commit_with puts in place, by
// device and inode, which renames keep.
std::string record_text(const Identity& dir, const Identity& file) {
  char text[128];
  std::snprintf(text, sizeof text, "%ju %ju %ju %ju\n", dir.dev, dir.ino, file.dev, file.ino);
  return text;
}

// Finishes the commit_with of the dead process `owner` whose record is `record`: when its file is
// in place (`companion` is that file) and its staged directory still lies under the staged name
// (so it was not yet exchanged), the directory is put in place too.
void finish_commit(const fs::path& record, const fs::path& target, const fs::path& companion,
                   pid_t owner) {
  std::string text;
  try {
    text = read_file(record);
  } catch (const ChainedError&) {
    return;
  }
  Identity dir, file;
  if (std::sscanf(text.c_str(), "%ju %ju %ju %ju", &dir.dev, &dir.ino, &file.dev, &file.ino) != 4)
    return;
  const fs::path staged = owned_beside(target, staged_stem(target), owner);
  if (identity_of(companion) != file || identity_of(staged) != dir) return;
  try {
    auto old = move_into_place(staged, target, owned_beside(target, old_stem(target), owner));
    std::error_code ignored;
    if (old) fs::remove_all(*old, ignored);
  } catch (const ChainedError&) {
    // Left as it is; the staged directory is removed below with the other leftovers.
  }
}

}  // namespace

void tidy_staged(const fs::path& target, const std::optional<fs::path>& companion) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string record = record_stem(target);
  if (companion) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      auto owned = parse_owned_name(name);
      if (!owned || owned->stem != record || owned->owner == ::getpid()) continue;
      struct stat st;
      if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid() ||
          !S_ISREG(st.st_mode) || !process_gone(owned->owner)) {
        continue;
      }
      finish_commit(it->path(), target, *companion, owned->owner);
    }
  }
  const std::string staged = staged_stem(target), old = old_stem(target);
  remove_orphans(dir, [&](std::string_view s) { return s == staged || s == old || s == record; });
  if (companion) {
    const std::string temp = "." + companion->filename().string(), kept = temp + ".old";
    remove_orphans(companion->parent_path(),
                   [&](std::string_view s) { return s == temp || s == kept; });
  }
}

StagedDir::StagedDir(fs::path target)
    : target_(std::move(target)), staging_(owned_sibling(target_)) {
  with_context("creating " + staging_.string(), [&] {
    if (target_.has_parent_path()) make_directories(target_.parent_path());
    tidy_staged(target_);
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
  const fs::path old = owned_beside(target_, old_stem(target_), ::getpid());
  auto previous = move_into_place(staging_, target_, old);
  committed_ = true;
  std::error_code ignored;
  if (previous) fs::remove_all(*previous, ignored);
}

void StagedDir::commit_with(const fs::path& file, const fs::path& companion) {
  auto dir_id = identity_of(staging_);
  if (!dir_id) throw os_error(errno);
  auto file_id = identity_of(file);
  if (!file_id) throw os_error(errno);
  const fs::path record = owned_beside(target_, record_stem(target_), ::getpid());
  const fs::path kept =
      owned_sibling(companion.parent_path() / (companion.filename().string() + ".old"));
  CleanupPath record_on_interrupt(record), kept_on_interrupt(kept);
  write_file(record, record_text(*dir_id, *file_id));
  std::error_code ignored;
  fs::remove(kept, ignored);
  const bool have_kept = ::link(companion.c_str(), kept.c_str()) == 0;
  std::optional<fs::path> previous;
  {
    DeferExit defer;
    // The commit point: an interrupt that came before it leaves both previous ones in place.
    const bool stop = interrupted();
    if (stop || ::rename(file.c_str(), companion.c_str()) != 0) {
      const int err = errno;
      fs::remove(kept, ignored);
      fs::remove(record, ignored);
      if (stop) throw Interrupted();
      throw os_error(err);
    }
    try {
      previous =
          move_into_place(staging_, target_, owned_beside(target_, old_stem(target_), ::getpid()));
    } catch (const ChainedError&) {
      if (have_kept) {
        ::rename(kept.c_str(), companion.c_str());
      } else {
        fs::remove(companion, ignored);
      }
      fs::remove(record, ignored);
      throw;
    }
    committed_ = true;
    fs::remove(record, ignored);
    fs::remove(kept, ignored);
  }
  if (previous) fs::remove_all(*previous, ignored);
}

}  // namespace vorb::base
