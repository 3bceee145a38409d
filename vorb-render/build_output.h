#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/fs.h"

// The two things a build leaves in its output directory: the folder `build` (pages, assets and
// manifest.json) and the package `build.tar.zst` made from it. Both are replaced together at the
// very end of a build (base::StagedDir::commit_with), so they always come from one build.

namespace vorb::render {

inline constexpr const char* kBuildFolderName = "build";
inline constexpr const char* kPackageName = "build.tar.zst";
// The lock that one build at a time holds on its output directory, whatever its project.
inline constexpr const char* kOutputLockName = ".build.lock";

// Whether the folder `dir` is one that a build may replace: it does not exist, or it is an empty
// folder, or it holds a manifest.json that reads as a build's manifest and nothing but what that
// manifest accounts for: its page files under pages/, its assets under assets/, and the folders on
// the way to them. Links, other files and other folders make it someone else's. The manifest is
// streamed (read_manifest_listing), so a file of any size, and any value in it however long,
// costs bounded memory. Throws ChainedError with the system's text when the folder cannot be read
// for want of descriptors or memory (base::is_resource_shortage), or its manifest.json cannot be
// read at all: that says nothing of whose it is.
bool is_replaceable_build(const std::filesystem::path& dir);

// Whether the file `package` may be replaced by the package of a build written into `folder`: it
// does not exist, or it is a regular file holding a package whose manifest.json is the one in
// `folder`, byte for byte (so the two come from one build). Both are streamed; throws as
// is_replaceable_build for want of descriptors or memory.
bool is_replaceable_package(const std::filesystem::path& package,
                            const std::filesystem::path& folder);

// The pair a build replaces in the output directory `out`, judged before the build writes anything
// there: the folder `build` when is_replaceable_build, the package `build.tar.zst` when
// is_replaceable_package. Anything else is refused with ChainedError "{out}/build holds files
// that vorb did not write; remove it or choose another --out" or "{out}/build.tar.zst is not the
// package of the build beside it; remove it or choose another --out".
class ReplaceableOutput {
 public:
  // Judges the pair; throws the refusal. A package that is not its folder's in an output directory
  // that builds lock (it holds kOutputLockName) is left for recheck() to judge once the lock is
  // held: a build putting its pair in place shows such a pair for a moment.
  explicit ReplaceableOutput(std::filesystem::path out);

  // Judges again, for a pair that may have changed since (while the build waited for the output
  // directory, or just before it replaces the pair): the folder anew, the package anew only when
  // it or the folder's manifest changed since they were last judged (else it is still the package
  // of the pair judged before). Throws the refusal.
  void recheck();

  // Throws the refusal of the folder: for a folder that failed is_replaceable_build at the moment
  // it was to be replaced (base::TargetRefused).
  [[noreturn]] void refuse_folder() const;

  using Stamp = base::InodeStamp;

 private:
  // Judges the package; false when it is not the folder's.
  bool judge_package();

  [[noreturn]] void refuse_package() const;

  std::filesystem::path out_;
  std::optional<Stamp> package_, manifest_;  // as they were when the package was last judged
  bool package_pending_ = false;             // the package is yet to be judged under the lock
};

// What a build folder holds: the size of each regular file by its relative "/"-separated name
// (manifest.json, pages/..., assets/...).
using FolderListing = std::map<std::string, std::uint64_t, std::less<>>;

// One file that a build wrote into its folder: its size and its digest ("blake3:" and 64
// hexadecimal digits), as the manifest lists it (an asset's hash, a page's content hash).
struct WrittenFile {
  std::uint64_t size = 0;
  std::string hash;
  bool operator==(const WrittenFile&) const = default;
};

// What a build wrote into its folder, by relative name.
using BuildListing = std::map<std::string, WrittenFile, std::less<>>;

// The text of a disagreement between `what` (a folder or a package) and what the build wrote:
// "{what} does not hold what the build wrote: {name}{problem}", the name escaped.
std::string listing_problem(std::string_view what, std::string_view name, std::string_view problem);

// Checks that `held` (what a folder holds) is `written` (what the build wrote and its manifest
// lists): the same names with the same sizes. Throws ChainedError listing_problem with " is
// missing" (or " has {n} bytes where the build wrote {m}", or " is not the build's"), naming the
// first difference in name order.
void check_build_listing(const FolderListing& held, const BuildListing& written,
                         std::string_view what);

// check_build_listing of the regular files in the folder `dir` (walked without following links)
// against `written`, as "the build folder"; a link or another kind of entry fails it ("{name} is
// not a regular file"), and so does a folder that cannot be read ("reading {path}"). A build checks
// its staged folder with it right before the folder replaces the previous one, so that no build
// reports success with a folder that disagrees with its manifest.
void check_build_folder(const std::filesystem::path& dir, const BuildListing& written);

// What packing read (write_package_file): each file's stamp while its bytes were read and hashed.
using PackedFiles = std::map<std::string, base::InodeStamp, std::less<>>;

// Checks that the folder `dir` is the folder packed: it holds the files of `packed` and no other
// entry, each with the stamp it had while it was packed, so the same bytes. Throws ChainedError
// "the build folder changed while it was packed: {name} was written or replaced" (or " is gone",
// " is new", " is not a regular file"), and "reading {path}" when the folder cannot be read. A
// build checks its staged folder with it after packing, right before the pair is put in place.
void check_packed_folder(const std::filesystem::path& dir, const PackedFiles& packed);

// Removes what builds that were killed left in the output directory `out`: staged build folders,
// temporary packages and their records. A build killed between putting its package and its folder
// in place gets its folder put in place now (or its package taken back, when the folder in place
// is not a build's), so the two again come from one build. Call it only while holding the output
// directory's lock (kOutputLockName): every entry it finds is then a dead build's.
void tidy_build_output(const std::filesystem::path& out);

}  // namespace vorb::render
