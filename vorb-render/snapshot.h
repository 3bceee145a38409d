#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorb::render {

// What decides whether a project file changed: its length and modification time.
struct FileStamp {
  std::uint64_t size = 0;
  // Nanoseconds since 1970-01-01 UTC; 0 for earlier times.
  unsigned __int128 modified_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// Relative path ("/" separated) to stamp, in byte order of the paths.
using SnapshotIndex = std::map<std::string, FileStamp>;

// A project entry that the copy leaves out, for a warning: its relative path with control
// characters and bytes that are not UTF-8 escaped (base::escape_control), and why.
struct PassedOver {
  std::string path;
  std::string reason;

  bool operator==(const PassedOver&) const = default;
};

// The reason given for a symbolic link whose target lies outside the project.
inline constexpr std::string_view kLinkLeavesProject =
    "symbolic link leads outside the project; not followed";

// The difference between a project and its copy; each list in ascending path order.
struct SnapshotChanges {
  std::vector<std::string> added;
  std::vector<std::string> changed;
  std::vector<std::string> removed;
  std::vector<PassedOver> passed_over;  // what the copy leaves out; not a change

  bool empty() const { return added.empty() && changed.empty() && removed.empty(); }
  bool operator==(const SnapshotChanges&) const = default;
};

// Every file of the project that belongs in its copy, following links that stay inside the
// project, with its stamp. A link whose target lies outside the project, a file or directory
// whose name is not UTF-8 or holds a line break or another control character, a pipe, socket or
// device (reached through a link or not), a page source whose .html page would have a name
// longer than NAME_MAX, and an .html file named as the page of a page source beside it (which
// the renderer could copy over that page) is passed over (sync_snapshot and plan_snapshot_sync
// report it in `passed_over`). Skips the tool and environment directories (.git, .vorb, _site,
// .quarto,
// __pycache__, node_modules, .ipynb_checkpoints, Quarto's "<page>_files" support directories,
// Python and Conda environments) and editor noise. Entries that vanish and dangling links are
// passed over; any other walk problem (an unreadable directory, a cycle of directory links) throws
// "listing {root}" over the cause.
SnapshotIndex walk_project_files(const std::filesystem::path& root);

// The copy's index `.vorb/snapshot`; empty when it is missing, unreadable, not UTF-8 or damaged in
// any line.
SnapshotIndex read_snapshot_index(const std::filesystem::path& copy_dir);

// Writes the index to `.vorb/snapshot.tmp` and renames it over `.vorb/snapshot`. Throws the
// system's error; a failed rename under "saving the copy's index".
void save_snapshot_index(const std::filesystem::path& copy_dir, const SnapshotIndex& index);

// Files of `project` that `index` lacks (added), whose stamp differs or whose copy is not a regular
// file (changed), and index entries the project lacks (removed).
SnapshotChanges diff_snapshot(const SnapshotIndex& project, const SnapshotIndex& index,
                              const std::filesystem::path& copy_dir);

// Brings the copy up to date: removes, copies and saves the index; returns the changes applied
// (files that vanished while copying left out). Throws "removing {} from the copy", "copying {}" or
// the listing's and index's errors; the index is then left as it was.
SnapshotChanges sync_snapshot(const std::filesystem::path& root,
                              const std::filesystem::path& copy_dir);

// The changes sync_snapshot would apply, changing nothing.
SnapshotChanges plan_snapshot_sync(const std::filesystem::path& root,
                                   const std::filesystem::path& copy_dir);

// The changed page sources to re-render alone, or none when the whole project must be rendered:
// only changes (no additions or removals) of .qmd/.md/.ipynb/.Rmd files not named "_...", each with
// its .html already in `render_dir`. The sources in `unrendered` (whose last render failed) join
// the changed ones, in path order without repeats, and need no .html: so a page whose render
// failed is rendered again alone, and with every later change until it renders.
std::optional<std::vector<std::string>> incremental_inputs(
    const SnapshotChanges& changes, const std::filesystem::path& render_dir,
    const std::vector<std::string>& unrendered = {});

// The page sources whose last render into a kept render directory failed, as save_unrendered left
// them in the copy's ".vorb/unrendered"; empty when there is no such record or it cannot be read.
std::vector<std::string> read_unrendered(const std::filesystem::path& copy_dir);

// Records `sources` for read_unrendered (written whole, atomically); an empty list removes the
// record. Throws ChainedError with the system's text.
void save_unrendered(const std::filesystem::path& copy_dir,
                     const std::vector<std::string>& sources);

// Copies the renderer's `_freeze` files from the copy back into the project when the project's file
// differs, and records them in the copy's index. Throws "copying {} back to the project" over the
// cause, or the index's save error.
void copy_freeze_back(const std::filesystem::path& copy_dir, const std::filesystem::path& root);

// Copies `source` to `destination` through a temporary sibling renamed into place, carrying the
// source's modification time; a file standing where the parent directory belongs, or a directory
// where the file belongs, is replaced. Returns the source's stamp. Throws std::system_error with
// the system's error code (ENOENT when the source is gone).
FileStamp copy_into_copy(const std::filesystem::path& source,
                         const std::filesystem::path& destination);

// A directory name that walk_project_files always skips (.git, .vorb, _site, .quarto, __pycache__,
// node_modules, .ipynb_checkpoints), whatever it holds.
bool is_tool_directory_name(std::string_view name);

// Whether `path` (below `root`) is, or lies in, a directory that walk_project_files skips, judged
// on the disk as it is now. A last name that no longer exists is judged as a directory.
bool in_skipped_directory(const std::filesystem::path& root, const std::filesystem::path& path);

// An editor's or tool's scratch file name ("x~", ".#x", "*.swp", "*.swx", "*.tmp", "*.tmp.*",
// "*.quarto_ipynb", "4913", ".DS_Store").
bool is_editor_noise(std::string_view name);

// `path` below `root` as "/"-separated text, invalid UTF-8 replaced by U+FFFD. A backslash is
// an ordinary character of a name on this platform and stays.
std::string relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace vorb::render
