/*
 * Names temporary entries after their owning process, parses such names back, and removes what
 * earlier runs left. TempSibling ties a name to interrupt clean-up through CleanupPath.
 */
#include "vorb-base/owned_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "vorb-base/fs.h"

namespace vorb::base {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMark = ".vorb-";

}  // namespace

std::string owned_name(std::string_view stem) {
  return std::string(stem) + std::string(kMark) + std::to_string(::getpid());
}

fs::path owned_sibling(const fs::path& target) { return temporary_sibling(target, owned_name("")); }

std::optional<Owned> parse_owned_name(std::string_view name) {
  // The last mark counts, so a stem may itself hold one: "a.vorb-1.vorb-2" gives stem "a.vorb-1"
  // and owner 2.
  size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view digits = name.substr(mark + kMark.size());
  // Nine digits at most keeps the value within a 32-bit pid_t; "0" passes here and is rejected
  // below.
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != digits.npos) {
    return std::nullopt;
  }
  pid_t pid = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (pid <= 0) return std::nullopt;
  return Owned{name.substr(0, mark), pid};
}

void remove_owned(const fs::path& dir, const std::function<bool(std::string_view)>& wanted) {
  std::error_code ec;
  // An empty dir means the current directory.
  const fs::path base = dir.empty() ? fs::path(".") : dir;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto owned = parse_owned_name(name);
    if (!owned || !wanted(owned->stem)) continue;
    struct stat st;
    // lstat judges a symlink by its own owner, not its target's; entries of other users are
    // skipped.
    if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// path_ is declared before on_interrupt_, so it is set before being registered.
TempSibling::TempSibling(const fs::path& target)
    : path_(owned_sibling(target)), on_interrupt_(path_) {}

TempSibling::~TempSibling() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace vorb::base
