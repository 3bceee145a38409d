#include "vorb-render/build_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/staged_dir.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/tar_reader.h"
#include "vorb-base/unicode.h"
#include "vorb-base/walk.h"

namespace vorb::render {
namespace fs = std::filesystem;
namespace {

// A manifest larger than this is no manifest of ours; it is not read.
constexpr std::uintmax_t kManifestLimit = 256u << 20;

const base::JsonValue* member(const base::JsonValue& object, std::string_view key) {
  if (object.kind != base::JsonValue::Kind::Object) return nullptr;
  for (const auto& m : object.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

// Adds `prefix` + the string member `key` of every element of the array `list` to `files`; false
// when `list` is no array of records holding that string.
bool add_listed(const base::JsonValue* list, std::string_view key, const std::string& prefix,
                std::set<std::string>& files) {
  if (list == nullptr || list->kind != base::JsonValue::Kind::Array) return false;
  for (const auto& element : list->elements) {
    const base::JsonValue* name = member(element, key);
    if (name == nullptr || name->kind != base::JsonValue::Kind::String) return false;
    files.insert(prefix + name->string);
  }
  return true;
}

// The files that the manifest at `path` accounts for (itself included), or none when it is not a
// manifest this program writes.
std::optional<std::set<std::string>> files_of_manifest(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kManifestLimit) {
    return std::nullopt;
  }
  base::JsonValue manifest;
  try {
    manifest = base::parse_json(base::read_file(path));
  } catch (const base::ChainedError&) {
    return std::nullopt;
  }
  const base::JsonValue* schema = member(manifest, "schema");
  const base::JsonValue* project = member(manifest, "project");
  if (schema == nullptr || project == nullptr || project->kind != base::JsonValue::Kind::String ||
      !((schema->kind == base::JsonValue::Kind::Integer && schema->integer == 1) ||
        (schema->kind == base::JsonValue::Kind::Unsigned && schema->unsigned_integer == 1))) {
    return std::nullopt;
  }
  std::set<std::string> files{"manifest.json"};
  if (!add_listed(member(manifest, "pages"), "file", "pages/", files) ||
      !add_listed(member(manifest, "assets"), "path", "assets/", files)) {
    return std::nullopt;
  }
  return files;
}

}  // namespace

bool is_replaceable_build(const fs::path& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;  // nothing there
  if (!S_ISDIR(st.st_mode)) return false;
  std::optional<std::set<std::string>> files;
  std::set<std::string> folders;
  bool replaceable = true;
  base::walk_directory(
      dir, base::FollowLinks::No,
      [&](const base::WalkEntry& e) {
        if (!files) {
          files = files_of_manifest(dir / "manifest.json");
          if (!files) files.emplace();  // then nothing is accounted for
          for (const std::string& file : *files) {
            for (size_t slash = file.find('/'); slash != std::string::npos;
                 slash = file.find('/', slash + 1)) {
              folders.insert(file.substr(0, slash));
            }
          }
        }
        const bool known =
            !e.is_link && ((e.type == base::EntryType::File && files->count(e.relative)) ||
                           (e.type == base::EntryType::Directory && folders.count(e.relative)));
        if (!known) {
          replaceable = false;
          return base::WalkAction::SkipDirectory;
        }
        return base::WalkAction::Continue;
      },
      [&](const base::WalkError&) { replaceable = false; });
  return replaceable;
}

namespace {

std::optional<ReplaceableOutput::Stamp> stamp_of(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  auto ns = [](const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return ReplaceableOutput::Stamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

[[noreturn]] void refuse(const fs::path& path, std::string_view reason) {
  throw base::ChainedError(base::escape_control(path.string(), base::LineBreaks::kEscape) +
                           std::string(reason) + "; remove it or choose another --out");
}

}  // namespace

bool is_replaceable_package(const fs::path& package, const fs::path& folder) {
  struct stat st;
  if (::lstat(package.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISREG(st.st_mode)) return false;
  std::string ours;
  try {
    ours = base::read_file(folder / "manifest.json");
  } catch (const base::ChainedError&) {
    return false;  // no folder, or no manifest in it: nothing the package could belong to
  }
  return base::read_zstd_tar_entry(package, "manifest.json", kManifestLimit) == ours;
}

ReplaceableOutput::ReplaceableOutput(fs::path out) : out_(std::move(out)) {
  if (!is_replaceable_build(out_ / kBuildFolderName)) refuse_folder();
  if (!judge_package()) {
    std::error_code ec;
    if (fs::exists(out_ / kOutputLockName, ec)) {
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
  if (package_pending_ || stamp_of(out_ / kPackageName) != package_ ||
      stamp_of(out_ / kBuildFolderName / "manifest.json") != manifest_) {
    package_pending_ = false;
    if (!judge_package()) refuse_package();
  }
}

bool ReplaceableOutput::judge_package() {
  // Stamped first: a change made while the package is read shows at the next recheck.
  const fs::path package = out_ / kPackageName, folder = out_ / kBuildFolderName;
  package_ = stamp_of(package);
  manifest_ = stamp_of(folder / "manifest.json");
  return is_replaceable_package(package, folder);
}

void tidy_build_output(const fs::path& out) {
  base::tidy_staged(out / kBuildFolderName, out / kPackageName, is_replaceable_build);
}

}  // namespace vorb::render
