#include "vorb-base/staged_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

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

// Removes the directory `dir` where it stands: its folders first, then its top-level files, then
// itself, so that a directory vouched for by a top-level file (a build's manifest) keeps it while
// anything else of it remains, and a run killed meanwhile leaves a directory still judged whole.
void remove_in_place(const fs::path& dir) {
  std::vector<fs::path> folders, files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      folders.push_back(it->path());
    } else {
      files.push_back(it->path());
    }
  }
  if (ec) throw os_error(ec.value());
  for (const auto& folder : folders) remove_tree(folder);
  for (const auto& file : files) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw os_error(errno);
  }
  if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) throw os_error(errno);
}

// Puts the directory `from` in place of `to`: by an exchange when `to` exists, so that `to` names a
// whole directory throughout, else by a rename. The directory displaced is judged with
// `replaceable` (TargetRefused, everything put back, when it fails). Returns where the previous
// directory now lies (for the caller to remove), or none. Where the exchange is refused the
// previous directory first steps aside to `old`, leaving a moment without `to` but never a mix of
// two; where it cannot move either (EXDEV: the lower layer of an overlay), it is removed where it
// stands, and `previous_gone` is set.
std::optional<fs::path> move_into_place(const fs::path& from, const fs::path& to,
                                        const fs::path& old, const DirCheck& replaceable,
                                        bool& previous_gone) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    if (replaceable(from)) return from;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
      throw os_error(errno);
    }
    throw TargetRefused();
  }
  int err = errno;
  if (err == ENOENT) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw os_error(errno);
    return std::nullopt;
  }
  if (err != EINVAL && err != ENOSYS && err != EXDEV) throw os_error(err);
  remove_tree(old);
  CleanupPath old_on_interrupt(old);
  if (::rename(to.c_str(), old.c_str()) == 0) {
    if (!replaceable(old)) {
      if (::rename(old.c_str(), to.c_str()) != 0) throw os_error(errno);
      throw TargetRefused();
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int rename_err = errno;
      ::rename(old.c_str(), to.c_str());
      throw os_error(rename_err);
    }
    return old;
  }
  err = errno;
  if (err != EXDEV) throw os_error(err);
  if (!replaceable(to)) throw TargetRefused();
  previous_gone = true;
  remove_in_place(to);
  if (::rename(from.c_str(), to.c_str()) != 0) throw os_error(errno);
  return std::nullopt;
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

fs::path kept_of(const fs::path& companion, pid_t owner) {
  return owned_beside(companion, "." + companion.filename().string() + ".old", owner);
}

// Finishes the commit_with of the dead run `owner` whose record is `record`: when its file is in
// place (`companion` is that file) and its staged directory still lies under the staged name (so
// it was not yet exchanged), the directory is put in place too; when that cannot be done, the
// previous file goes back, so that the two in place again come from one run.
void finish_commit(const fs::path& record, const fs::path& target, const fs::path& companion,
                   pid_t owner, const DirCheck& replaceable) {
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
  bool previous_gone = false;
  try {
    auto old = move_into_place(staged, target, owned_beside(target, old_stem(target), owner),
                               replaceable, previous_gone);
    std::error_code ignored;
    if (old) fs::remove_all(*old, ignored);
  } catch (const ChainedError&) {
    // The directory in place is not one to replace (or cannot be): the file goes back instead.
    const fs::path kept = kept_of(companion, owner);
    std::error_code ignored;
    if (previous_gone || ::rename(kept.c_str(), companion.c_str()) != 0) {
      fs::remove(companion, ignored);
    }
  }
}

}  // namespace

void tidy_staged(const fs::path& target, const fs::path& companion, const DirCheck& replaceable) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string record = record_stem(target);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto owned = parse_owned_name(name);
    if (!owned || owned->stem != record) continue;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
      continue;
    }
    finish_commit(it->path(), target, companion, owned->owner, replaceable);
  }
  const std::string staged = staged_stem(target), old = old_stem(target);
  remove_owned(dir, [&](std::string_view s) { return s == staged || s == old || s == record; });
  const std::string temp = "." + companion.filename().string(), kept = temp + ".old";
  remove_owned(companion.parent_path(), [&](std::string_view s) { return s == temp || s == kept; });
}

StagedDir::StagedDir(fs::path target)
    : target_(std::move(target)), staging_(owned_sibling(target_)) {
  with_context("creating " + staging_.string(), [&] {
    if (target_.has_parent_path()) make_directories(target_.parent_path());
    remove_tree(staging_);  // what an earlier run under the same process id may have left
    on_interrupt_.emplace(staging_);
    if (::mkdir(staging_.c_str(), 0777) != 0) throw os_error(errno);
  });
}

StagedDir::~StagedDir() {
  if (!committed_) remove_tree_now(staging_);
}

void StagedDir::commit() {
  const fs::path old = owned_beside(target_, old_stem(target_), ::getpid());
  bool previous_gone = false;
  auto previous = move_into_place(
      staging_, target_, old, [](const fs::path&) { return true; }, previous_gone);
  committed_ = true;
  std::error_code ignored;
  if (previous) fs::remove_all(*previous, ignored);
}

void StagedDir::commit_with(const fs::path& file, const fs::path& companion,
                            const DirCheck& replaceable) {
  auto dir_id = identity_of(staging_);
  if (!dir_id) throw os_error(errno);
  auto file_id = identity_of(file);
  if (!file_id) throw os_error(errno);
  const fs::path record = owned_beside(target_, record_stem(target_), ::getpid());
  const fs::path kept = kept_of(companion, ::getpid());
  CleanupPath record_on_interrupt(record), kept_on_interrupt(kept);
  std::error_code ignored;
  try {
    with_context("writing " + record.string(),
                 [&] { write_file(record, record_text(*dir_id, *file_id)); });
  } catch (const ChainedError&) {
    fs::remove(record, ignored);
    throw;
  }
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
    bool previous_gone = false;
    try {
      previous =
          move_into_place(staging_, target_, owned_beside(target_, old_stem(target_), ::getpid()),
                          replaceable, previous_gone);
    } catch (const ChainedError&) {
      if (have_kept && !previous_gone) {
        ::rename(kept.c_str(), companion.c_str());
      } else {
        fs::remove(companion, ignored);
      }
      fs::remove(kept, ignored);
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
