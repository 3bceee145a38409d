#pragma once

// Files that hold secrets and that people and other programs edit too (a netrc, a credentials
// file): read without ever blocking on what is not a plain file, and rewritten so that no other
// name of the file, no owner, no one else's change and no secret in a readable mode is lost.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vorb::base {

// A regular file as it was read: its bytes and what stat said of it.
struct FileSnapshot {
  std::string bytes;
  struct stat st {};
};

// Refuses a node at `path` (its last link not followed) that is there and is no regular file:
// "{path} is a FIFO, not a regular file" (a directory, a character device, a block device, a
// socket, a symbolic link). Nothing is opened.
void refuse_irregular_file(const std::filesystem::path& path);

// The file at `path` (links at its last component not followed: pass the link's target), or none
// when nothing is there. Anything else than a regular file is refused before it is opened, so a
// FIFO or a device never blocks or is touched: "{path} is a FIFO, not a regular file" (a
// directory, a character device, a block device, a socket). Other errors carry the system's text.
std::optional<FileSnapshot> read_regular_file(const std::filesystem::path& path);

// Refuses to replace the file `snapshot` describes at `path` when that would lose something:
// "{path} has {n} hard links; writing it would change only this one of its names" and "{path}
// belongs to user {uid}; vorb could not give the new file the same owner" (only root can keep
// another owner).
void check_replaceable(const std::filesystem::path& path, const FileSnapshot& snapshot);

// Refuses, touching nothing, a file at `path` (no link: pass a link's target) that
// rewrite_secret_file could not replace now: one marked immutable or append-only (chattr +i, +a),
// with "Operation not permitted", or one beside which no file can be made, with the system's text.
// A folder still to be made passes: it is made when the file is written.
void check_rewritable(const std::filesystem::path& path);

// What rewrite_secret_file did.
struct SecretRewrite {
  bool written = false;
  std::optional<mode_t>
      tightened_from;  // the mode the file had, when group or others could read it
};

// Computes the new text from what the file holds (`current`: none when there is no file);
// returns none to leave the file as it is. It may throw to refuse.
using SecretEdit =
    std::function<std::optional<std::string>(const std::optional<std::string>& current)>;

// Replaces the file at `path` (a regular file or nothing, checked as above; pass a link's target)
// with `edit` of its bytes, atomically: the new bytes go to a temporary sibling named after this
// process (owned_sibling), with mode 0600 for a new file, the old mode without the group and other
// bits for an existing one, and the old owner and group. The sibling then trades places with the
// file (renameat2 RENAME_EXCHANGE), and what comes out, read once no other program has it open for
// writing (so an append in place that lands after the trade is seen), must be what `edit` was
// given: when someone else changed the file meanwhile, `edit` runs again on their text and the
// trade is repeated, up to `attempts` times; after that the command stops with "{path} kept
// changing while vorb wrote it" and, when the other version came out of the exchange, "; the other
// version is in {sibling}-kept". So no change made by another writer is lost. What came out of the
// exchange is never replaced by a text made from nothing: when it is gone, vorb puts back the text
// it read and stops ("the file vorb swapped out of {path} was removed by another program; vorb put
// back the text it had read and changed nothing"); when it can't be read or stays open for writing
// for ten seconds, it is traded back and vorb stops ("...; vorb put {path} back as it was and
// changed nothing"). The caller holds the lock of vorb's writers of the file; a missing folder is
// not created. Errors: the refusals of read_regular_file and check_replaceable, and the system's
// text.
SecretRewrite rewrite_secret_file(const std::filesystem::path& path, const SecretEdit& edit,
                                  int attempts = 5);

// Removes the temporary siblings of `path` that a killed writer left: the ones rewrite_secret_file
// names, and those of older versions ("." + name + ".tmp" and ".tmp-" with a random suffix) once
// they are a minute old, regular files of this user or of the file's owner. Call it only while
// holding the lock every writer of the file holds for as long as its temporaries exist: then none
// of them belongs to a writer that still runs. Errors are ignored.
void remove_stale_secret_temporaries(const std::filesystem::path& path);

}  // namespace vorb::base
