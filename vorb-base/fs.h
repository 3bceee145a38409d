#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorb::base {

// File helpers. Errors are ChainedErrors holding the system's text alone ("No such file or
// directory"); callers add the context that names the step.

// Reads the whole file at `path`; a directory is refused with "Is a directory".
std::string read_file(const std::filesystem::path& path);

// read_file for a file from outside whose size nothing bounds: one holding more than `limit` bytes
// is refused with "it is larger than {limit in MiB} MiB, more than such a file ever needs", before
// more than `limit` bytes are held.
std::string read_file(const std::filesystem::path& path, std::size_t limit);

// Reads the file at `path` in pieces of at most 64 KiB, handing each to `piece`; memory stays
// bounded whatever the file's size. Returns the number of bytes read. Errors as read_file.
std::uintmax_t read_file_pieces(const std::filesystem::path& path,
                                const std::function<void(std::string_view piece)>& piece);

// read_file_pieces for the file open at `fd`, read from its current position to its end.
std::uintmax_t read_pieces(int fd, const std::function<void(std::string_view piece)>& piece);

// read_file, refusing text that is not UTF-8 with "stream did not contain valid UTF-8".
std::string read_utf8_file(const std::filesystem::path& path);

// The most a settings file written by hand (TOML, YAML, a macros preamble) is read to: far beyond
// any real one, and small enough that its parsed tree fits in memory.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{16} << 20;

// read_utf8_file with the limit of read_file(path, limit).
std::string read_utf8_file(const std::filesystem::path& path, std::size_t limit);

// What tells a file's contents apart without reading them: device, inode, size, modification and
// change times. Every write moves the change time, and no call sets it back, so a file whose stamp
// is the same holds the same bytes; so do a new link or unlink, which change nothing of its bytes.
struct InodeStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0, ctime_ns = 0;
  bool operator==(const InodeStamp&) const = default;
};

InodeStamp inode_stamp(const struct stat& st);

// The stamp of the entry `path` names, a link itself and not its target; none when there is none.
std::optional<InodeStamp> lstat_stamp(const std::filesystem::path& path);

// Creates or truncates the file at `path` and writes `contents` in place.
void write_file(const std::filesystem::path& path, std::string_view contents);

// Copies the bytes of the file `from` into the file `to`, created or truncated, as
// copy_file_contents does. Errors carry the system's own reason ("No space left on device"), never
// a generic one for a short copy; an interrupt throws Interrupted (interrupt.h).
void copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies everything from the open file `in` (from its start) into the open, empty file `out`: by a
// reflink where the file system shares blocks between files (FICLONE; nothing is copied and a later
// write to either leaves the other as it was), else in the kernel (copy_file_range, sendfile), else
// by reads and writes. Between pieces of at most 16 MiB an interrupt is noticed
// (throw_if_interrupted), so a copy of any size stops within a fraction of a second. Returns 0, or
// the errno of the first failure; throws only Interrupted.
int copy_file_contents(int in, int out);

// The path of a temporary sibling of `target`: ".", the target's name, then `suffix`, with the
// target's name cut back (never inside a UTF-8 sequence) so that the whole is a name the file
// system takes (NAME_MAX, 255 bytes): a file whose own name is that long still gets one.
std::filesystem::path temporary_sibling(const std::filesystem::path& target,
                                        std::string_view suffix);

// Replaces the file at `path` with `contents` so that readers see either the old file or the whole
// new one: the bytes go to a new temporary sibling in the same directory, which is synced and
// renamed over `path`; the directory is synced afterwards. With `mode`, the temporary gets exactly
// that mode (umask aside) before its first byte is written, so a 0600 file is never readable by
// others; without it, an existing file keeps its mode and a new one gets 0666 less the umask.
// On failure the temporary is removed and the old file is untouched.
void write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                       std::optional<mode_t> mode = std::nullopt);

// The path that `path` names once the symbolic links at its last component are followed, one
// after another (a relative target is taken from the folder of the link that holds it): `path`
// itself when it is no link. The result is never a link; nothing need exist there (the target of a
// dangling link). Throws "Too many levels of symbolic links" after 40 links (a loop), and the
// system's error when a link can't be examined or read.
std::filesystem::path follow_symlinks(const std::filesystem::path& path);

// Creates `path` and its missing parents (nothing when it is a directory already).
void make_directories(const std::filesystem::path& path);

// Removes `path` with everything below it (nothing when it does not exist); links are removed,
// never followed.
void remove_tree(const std::filesystem::path& path);

// Removes `path` with everything below it as remove_tree does, errors ignored, with its large files
// unlinked side by side first: freeing the pages of a file of a gigabyte takes a good part of a
// second, and a command that was stopped, or has finished, should not wait for them one by one.
void remove_tree_now(const std::filesystem::path& path) noexcept;

// Whether `inner` lies inside `outer` (or is `outer`) once both are made absolute and resolved,
// symbolic links followed as far as they exist. False when either cannot be resolved.
bool stays_inside(const std::filesystem::path& outer, const std::filesystem::path& inner);

}  // namespace vorb::base
