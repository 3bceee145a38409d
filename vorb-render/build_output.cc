/*
 * Judges whether a build may replace the folder and package in an output directory, checks a
 * staged folder against what the build wrote or packed, and tidies up after killed builds.
 * is_replaceable_build walks the folder first and then streams its manifest, crossing off each
 * listed file and the folders on its way. ReplaceableOutput records the stamps of the package and
 * of the folder's manifest when it judges the package, so recheck judges the package again only
 * when a stamp moved or a judgement was put off. check_build_folder and check_packed_folder both
 * walk through each_regular_file, which fails on any link or special entry.
 */
#include "vorb-render/build_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/staged_dir.h"
#include "vorb-base/tar_reader.h"
#include "vorb-base/unicode.h"
#include "vorb-base/walk.h"
#include "vorb-render/manifest_listing.h"

namespace vorb::render {
namespace fs = std::filesystem;
bool is_replaceable_build(const fs::path& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;  // nothing there
  if (!S_ISDIR(st.st_mode)) return false;
  // What the folder holds, then what the manifest accounts for: the manifest is only streamed
  // past the names on disk, so what it costs is bounded by the folder's own entries, however
  // large the file is.
  std::map<std::string, bool> unaccounted;  // entry -> is a folder
  bool replaceable = true, manifest_seen = false;
  // Links are not followed. Any link, or any entry that is neither a file nor a folder, makes the
  // folder someone else's, and nothing below it is walked.
  base::walk_directory(
      dir, base::FollowLinks::No,
      [&](const base::WalkEntry& e) {
        const bool folder = e.type == base::EntryType::Directory;
        if (e.is_link || !(folder || e.type == base::EntryType::File)) {
          replaceable = false;
          return base::WalkAction::SkipDirectory;
        }
        // Only a top-level file is the manifest. A nested "x/manifest.json", or a folder of that
        // name, must be accounted for like any other entry.
        if (e.relative == "manifest.json" && !folder) {
          manifest_seen = true;
        } else {
          unaccounted.emplace(e.relative, folder);
        }
        return base::WalkAction::Continue;
      },
      [&](const base::WalkError& error) {
        // Running out of descriptors or memory says nothing about whose folder this is, so it
        // throws. Any other read error makes the folder not replaceable.
        if (base::is_resource_shortage(error.code.value())) {
          throw base::ChainedError(error.code.message()).context("reading " + error.path.string());
        }
        replaceable = false;
      });
  // An empty folder returns true here, and a foreign entry returns false, without the manifest
  // being read.
  if (!replaceable || (!manifest_seen && unaccounted.empty())) return replaceable;
  // The longest name on disk bounds what the listing must hand back, since a longer listed name
  // can match no entry.
  std::size_t longest = 0;
  for (const auto& [entry, folder] : unaccounted) longest = std::max(longest, entry.size());
  const bool manifest =
      read_manifest_listing(dir / "manifest.json", longest, [&](std::string_view file) {
        // A listed file crosses off only an entry that is a file. A folder of the same name stays
        // unaccounted.
        auto it = unaccounted.find(std::string(file));
        if (it != unaccounted.end() && !it->second) unaccounted.erase(it);
        // Each prefix ending at a slash is a folder on the way. For "assets/img/a.png", "assets"
        // and "assets/img" are crossed off when they are folders.
        for (size_t slash = file.find('/'); slash != std::string_view::npos;
             slash = file.find('/', slash + 1)) {
          auto folder = unaccounted.find(std::string(file.substr(0, slash)));
          if (folder != unaccounted.end() && folder->second) unaccounted.erase(folder);
        }
      });
  // True only when the manifest reads as a build's and every entry on disk was crossed off.
  return manifest && unaccounted.empty();
}

namespace {

// The path is escaped so that control characters cannot break the message. The hint is appended to
// every refusal.
[[noreturn]] void refuse(const fs::path& path, std::string_view reason) {
  throw base::ChainedError(base::escape_control(path.string(), base::LineBreaks::kEscape) +
                           std::string(reason) + "; remove it or choose another --out");
}

}  // namespace

bool is_replaceable_package(const fs::path& package, const fs::path& folder) {
  struct stat st;
  if (::lstat(package.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISREG(st.st_mode)) return false;
  // Compared by digest as both are streamed, so that neither is held whole.
  const fs::path manifest = folder / "manifest.json";
  // Opening the manifest first separates a shortage of descriptors or memory, which throws, from a
  // missing manifest. The hashing below turns a missing manifest into false.
  if (int fd = ::open(manifest.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::close(fd);
  } else if (base::is_resource_shortage(errno)) {
    throw base::os_error(errno).context("reading " + manifest.string());
  }
  std::string ours;
  try {
    ours = base::blake3_file_hex(manifest);
  } catch (const base::ChainedError&) {
    return false;  // no folder, or no manifest in it: nothing the package could belong to
  }
  base::Blake3Hasher theirs;
  // If the package yields no manifest.json entry, it cannot be this folder's.
  if (!base::stream_zstd_tar_entry(package, "manifest.json",
                                   [&](std::string_view bytes) { theirs.update(bytes); })) {
    return false;
  }
  // Equal digests of the two streams stand for byte-for-byte equal manifests.
  return theirs.hex() == ours;
}

// A foreign folder is refused at once. A mismatched package is refused only when no lock file
// shows that a build may be midway through putting its pair in place.
ReplaceableOutput::ReplaceableOutput(fs::path out) : out_(std::move(out)) {
  if (!is_replaceable_build(out_ / kBuildFolderName)) refuse_folder();
  if (!judge_package()) {
    std::error_code ec;
    if (fs::exists(out_ / kOutputLockName, ec)) {
      // With the stamps cleared and the pending flag set, recheck judges the package whatever the
      // stamps then show.
      package_.reset();  // judged again, whatever it looks like then
      manifest_.reset();
      package_pending_ = true;
    } else {
      refuse_package();
    }
  }
}

void ReplaceableOutput::refuse_package() const {
  refuse(out_ / kPackageName, " is not the package of the build beside it");
}

void ReplaceableOutput::refuse_folder() const {
  refuse(out_ / kBuildFolderName, " holds files that vorb did not write");
}

void ReplaceableOutput::recheck() {
  if (!is_replaceable_build(out_ / kBuildFolderName)) refuse_folder();
  // For example, if another build replaced the pair while this one waited, the package's stamp
  // moved, so the package is judged again rather than trusted.
  if (package_pending_ || base::lstat_stamp(out_ / kPackageName) != package_ ||
      base::lstat_stamp(out_ / kBuildFolderName / "manifest.json") != manifest_) {
    package_pending_ = false;
    if (!judge_package()) refuse_package();
  }
}

bool ReplaceableOutput::judge_package() {
  // Stamped first: a change made while the package is read shows at the next recheck.
  const fs::path package = out_ / kPackageName, folder = out_ / kBuildFolderName;
  // The stamps are taken before the package is read, so a write during the reading leaves them
  // stale and is caught at the next recheck.
  package_ = base::lstat_stamp(package);
  manifest_ = base::lstat_stamp(folder / "manifest.json");
  return is_replaceable_package(package, folder);
}

std::string listing_problem(std::string_view what, std::string_view name,
                            std::string_view problem) {
  return std::string(what) + " does not hold what the build wrote: " +
         base::escape_control(std::string(name), base::LineBreaks::kEscape) + std::string(problem);
}

void check_build_listing(const FolderListing& held, const BuildListing& written,
                         std::string_view what) {
  auto fail = [&](const std::string& name, const std::string& problem) {
    throw base::ChainedError(listing_problem(what, name, problem));
  };
  auto h = held.begin();
  auto w = written.begin();
  while (h != held.end() || w != written.end()) {
    // Both maps are in name order and are walked in step. Given held {a, c} and written {a, b, c},
    // after "a" the written "b" sorts before the held "c", so "b" is missing.
    if (h == held.end() || (w != written.end() && w->first < h->first)) {
      fail(w->first, " is missing");
    } else if (w == written.end() || h->first < w->first) {
      fail(h->first, " is not the build's");
    } else {
      // Only sizes are compared here. The hashes in WrittenFile are not read.
      if (h->second != w->second.size) {
        fail(h->first, " has " + std::to_string(h->second) + " bytes where the build wrote " +
                           std::to_string(w->second.size));
      }
      ++h;
      ++w;
    }
  }
}

namespace {

// Hands `each` the name and status of every regular file below `dir` (walked without following
// links); any other entry but a folder fails with "{what}{name} is not a regular file".
void each_regular_file(const fs::path& dir, std::string_view what,
                       const std::function<void(const std::string&, const struct stat&)>& each) {
  base::walk_directory(
      dir, base::FollowLinks::No,
      [&](const base::WalkEntry& e) {
        // Real folders are descended into and never handed to `each`. A link to a folder fails
        // below.
        if (e.type == base::EntryType::Directory && !e.is_link) return base::WalkAction::Continue;
        if (e.is_link || e.type != base::EntryType::File) {
          throw base::ChainedError(std::string(what) +
                                   base::escape_control(e.relative, base::LineBreaks::kEscape) +
                                   " is not a regular file");
        }
        each(e.relative, e.status);
        return base::WalkAction::Continue;
      },
      [&](const base::WalkError& error) {
        // Unlike is_replaceable_build, any read error fails here, because the folder must be fully
        // known.
        throw base::ChainedError(error.code.message()).context("reading " + error.path.string());
      });
}

}  // namespace

void check_build_folder(const fs::path& dir, const BuildListing& written) {
  FolderListing held;
  each_regular_file(dir, "the build folder does not hold what the build wrote: ",
                    [&](const std::string& name, const struct stat& st) {
                      held.emplace(name, static_cast<std::uint64_t>(st.st_size));
                    });
  check_build_listing(held, written, "the build folder");
}

void check_packed_folder(const fs::path& dir, const PackedFiles& packed) {
  const std::string what = "the build folder changed while it was packed: ";
  auto fail = [&](const std::string& name, std::string_view problem) {
    throw base::ChainedError(what + base::escape_control(name, base::LineBreaks::kEscape) +
                             std::string(problem));
  };
  // The names met during the walk let the second loop find files that were packed but are no
  // longer on disk.
  std::set<std::string, std::less<>> seen;
  each_regular_file(dir, what, [&](const std::string& name, const struct stat& st) {
    auto file = packed.find(name);
    // fail throws, so `file` is valid from here on.
    if (file == packed.end()) fail(name, " is new");
    // The whole inode stamp is compared, so any write or replacement since packing moves it.
    if (file->second != base::inode_stamp(st)) fail(name, " was written or replaced");
    seen.insert(name);
  });
  for (const auto& [name, stamp] : packed) {
    if (!seen.contains(name)) fail(name, " is gone");
  }
}

// The folder left in place is judged with is_replaceable_build, the same test a build uses before
// replacing it.
void tidy_build_output(const fs::path& out) {
  base::tidy_staged(out / kBuildFolderName, out / kPackageName, is_replaceable_build);
}

}  // namespace vorb::render
