#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/config.h"
#include "vorb-core/glossary.h"
#include "vorb-core/page.h"

namespace vorb::core {

// The only manifest format this program writes and accepts.
inline constexpr std::uint32_t kManifestSchema = 1;

// One file of the build under assets/.
struct Asset {
  std::string path;  // relative to assets/, "/" separated
  std::uint64_t size = 0;
  std::string hash;  // "blake3:" and 64 lower-case hex digits
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;

  bool operator==(const Asset&) const = default;
};

// One node of the project navigation; a node without a path only groups its children.
struct NavItem {
  std::string title;
  std::optional<std::string> path;
  std::vector<NavItem> children;

  bool operator==(const NavItem&) const = default;
};

// The renderer as recorded in the manifest.
struct RendererInfo {
  std::string name;
  std::string version;
  std::string extension;  // "vorb-html@x.y.z"

  bool operator==(const RendererInfo&) const = default;
};

// One page of the manifest. The JSON form writes the fields of `info` at the level of the entry,
// between `source` and `assets`.
struct PageEntry {
  std::string path;    // URL path inside the project without extension; empty for the root index
  std::string file;    // fragment file under pages/, with ".html"
  std::string source;  // source file relative to the project root
  PageInfo info;
  std::vector<std::string> assets;  // relative to assets/
  std::vector<std::string> includes;
  std::vector<std::string> links;
  std::string content_hash;

  bool operator==(const PageEntry&) const = default;
};

// The build manifest, manifest.json.
struct Manifest {
  std::uint32_t schema = kManifestSchema;
  std::string project;  // slug
  std::string title;
  ProjectKind kind = ProjectKind::Project;
  std::optional<std::string> description;
  AccessConfig access;
  Resources resources;
  std::optional<std::string> git_sha;
  RendererInfo renderer;
  std::string vorb_version;
  std::optional<std::string> image_digest;
  std::vector<NavItem> nav;
  std::vector<PageEntry> pages;
  std::vector<Asset> assets;
  std::vector<GlossaryTerm> glossary;

  bool operator==(const Manifest&) const = default;
};

// Adds the path of every item that has one, at every depth, to `paths` (views into `items`).
void collect_nav_paths(const std::vector<NavItem>& items, std::set<std::string_view>& paths);

// Every problem of a finished manifest, in rule order; empty when it is sound.
std::vector<std::string> validate_manifest(const Manifest& manifest);

// The failure of validate_manifest as an error: its message is format_manifest_error's text.
class ManifestError : public base::ChainedError {
 public:
  explicit ManifestError(std::vector<std::string> problems);
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// "invalid manifest: " and the problems joined by "; ".
std::string format_manifest_error(const std::vector<std::string>& problems);

}  // namespace vorb::core
