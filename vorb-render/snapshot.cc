#include "vorb-render/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <unordered_map>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/owned_path.h"
#include "vorb-base/unicode.h"
#include "vorb-base/walk.h"

namespace vorb::render {

namespace fs = std::filesystem;
using base::ChainedError;

namespace {

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    s.modified_ns = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1000000000u +
                    static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
  }
  return s;
}

bool regular_file_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The same tests for a path relative to an open directory, following links.
bool regular_file_at(int dir_fd, const std::string& p) {
  struct stat st {};
  return ::fstatat(dir_fd, p.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool directory_at(int dir_fd, const std::string& p) {
  struct stat st {};
  return ::fstatat(dir_fd, p.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

std::string to_decimal(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

// A decimal number with an optional leading "+", or none when it is malformed or too large.
std::optional<unsigned __int128> parse_decimal(std::string_view text, unsigned bits) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Nineteen digits always fit in 64 bits: the common case needs no 128-bit arithmetic.
  if (text.size() <= 19) {
    std::uint64_t v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
  }
  const unsigned __int128 max = bits == 128 ? ~static_cast<unsigned __int128>(0)
                                            : (static_cast<unsigned __int128>(1) << bits) - 1;
  unsigned __int128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Whether the walk leaves out the directory `name`, whose parent is `dir_fd` (or the current
// directory) with `prefix` (empty, or a path ending in "/") in front of every name.
bool skip_directory(int dir_fd, const std::string& prefix, const std::string& name) {
  if (is_tool_directory_name(name)) return true;
  if (name.size() >= 6 && name.ends_with("_files")) {
    std::string stem = prefix + name.substr(0, name.size() - 6);
    for (const char* ext : {".qmd", ".md", ".ipynb", ".Rmd"}) {
      if (regular_file_at(dir_fd, stem + ext)) return true;
    }
  }
  return regular_file_at(dir_fd, prefix + name + "/pyvenv.cfg") ||
         directory_at(dir_fd, prefix + name + "/conda-meta");
}

bool skip_directory(const base::WalkEntry& e) { return skip_directory(e.dir_fd, "", e.name); }

// Stores many short texts in few allocations; the views it hands out live as long as it does.
class TextArena {
 public:
  std::string_view store(std::string_view text) {
    if (text.size() > left_) {
      std::size_t size = std::max(kBlock, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    if (!text.empty()) std::memcpy(next_, text.data(), text.size());
    std::string_view stored(next_, text.size());
    next_ += text.size();
    left_ -= text.size();
    return stored;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

struct StampedPath {
  std::string_view path;
  FileStamp stamp;
};

// A project listing or an index as a vector sorted by path, each path once. The paths point into
// `arena` or `text`, so a list is filled in place and never copied or moved.
struct PathList {
  PathList() = default;
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  TextArena arena;
  std::unique_ptr<char[]> text;
  std::vector<PassedOver> passed_over;  // of a project listing, in walk order
  std::vector<StampedPath> entries;
};

// Puts `entries` in path order where they are not already, keeping the last of equal paths, as
// assignments to a map in the same order would.
void order_and_dedupe(std::vector<StampedPath>& entries) {
  auto not_before = [](const StampedPath& a, const StampedPath& b) { return !(a.path < b.path); };
  if (std::adjacent_find(entries.begin(), entries.end(), not_before) == entries.end()) return;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const StampedPath& a, const StampedPath& b) { return a.path < b.path; });
  std::vector<StampedPath> unique;
  unique.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].path == entries[i].path) continue;
    unique.push_back(entries[i]);
  }
  entries.swap(unique);
}

SnapshotIndex to_index(const PathList& list) {
  SnapshotIndex index;
  for (const auto& e : list.entries) index.emplace_hint(index.end(), e.path, e.stamp);
  return index;
}

// Checks a word at a time: most indexes and names are plain ASCII, which is valid UTF-8.
bool is_ascii(std::string_view text) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080u) == 0;
}

bool is_utf8(std::string_view text) { return is_ascii(text) || base::is_valid_utf8(text); }

std::system_error last_error() { return std::system_error(errno, std::generic_category()); }

std::string system_text(const std::system_error& e) { return e.code().message(); }

// Tells whether the copy holds a regular file at a relative path. Each directory of the copy is
// listed once and its entry types taken from the listing, so that a copy in step costs one pass
// over its directories rather than one metadata read per file; only entries whose type the listing
// leaves open (links, unknown) are examined one by one.
class CopyProbe {
 public:
  explicit CopyProbe(const fs::path& copy_dir)
      : root_fd_(::open(copy_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  CopyProbe(const CopyProbe&) = delete;
  CopyProbe& operator=(const CopyProbe&) = delete;
  ~CopyProbe() {
    if (root_fd_ >= 0) ::close(root_fd_);
  }

  bool is_regular_file(std::string_view rel) {
    std::size_t slash = rel.rfind('/');
    std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    // Sorted paths ask about the same directory many times in a row.
    if (current_ == nullptr || dir != current_dir_) {
      auto it = listings_.find(dir);
      if (it == listings_.end()) it = listings_.emplace(std::string(dir), list(dir)).first;
      current_dir_ = it->first;
      current_ = &it->second;
    }
    return current_->contains(name);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };

  // A set of names with open addressing: no allocation per name, and a cheaper hash than the
  // standard one for the short names of a directory.
  class Names {
   public:
    void build(const std::vector<std::string_view>& names) {
      std::size_t capacity = 8;
      while (capacity < names.size() * 2) capacity *= 2;
      slots_.assign(capacity, std::string_view());
      for (std::string_view n : names) slots_[free_slot(n)] = n;
    }

    bool contains(std::string_view name) const {
      if (slots_.empty()) return false;
      std::size_t mask = slots_.size() - 1;
      for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
        const std::string_view& slot = slots_[i];
        // Stored names are never empty, so an empty slot ends the probe.
        if (slot.empty()) return false;
        if (slot == name) return true;
      }
    }

   private:
    static std::size_t hash(std::string_view s) {
      std::uint64_t h = 14695981039346656037u;
      for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }

    std::size_t free_slot(std::string_view name) const {
      std::size_t mask = slots_.size() - 1;
      std::size_t i = hash(name) & mask;
      while (!slots_[i].empty()) i = (i + 1) & mask;
      return i;
    }

    std::vector<std::string_view> slots_;
  };

  // The names of the regular files (after following links) of one directory of the copy.
  Names list(std::string_view dir) {
    Names files;
    if (root_fd_ < 0) return files;
    int fd = ::openat(root_fd_, dir.empty() ? "." : std::string(dir).c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return files;
    names_.clear();
    // An unreadable rest of a directory counts as absent, like a directory that cannot be opened.
    base::read_directory(fd, buffer_, [&](const char* name, unsigned char type) {
      bool regular = type == DT_REG;
      if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat st {};
        regular = ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      if (regular) names_.push_back(arena_.store(name));
    });
    ::close(fd);
    files.build(names_);
    return files;
  }

  std::vector<std::string_view> names_;
  std::vector<char> buffer_;
  int root_fd_;
  TextArena arena_;
  std::unordered_map<std::string, Names, Hash, std::equal_to<>> listings_;
  std::string_view current_dir_;
  const Names* current_ = nullptr;
};

// Whether `name` is a page source that the renderer renders (a .qmd, .md, .ipynb or .Rmd file
// whose name starts with neither "_" nor ".") whose page file, the name ending in ".html"
// instead, would be longer than a name may be: no renderer can write it.
bool page_file_too_long(std::string_view name) {
  if (name.starts_with("_") || name.starts_with(".")) return false;
  for (std::string_view ext : {".qmd", ".md", ".ipynb", ".Rmd"}) {
    if (name.ends_with(ext)) return name.size() - ext.size() + 5 > NAME_MAX;
  }
  return false;
}

// The page source whose page the renderer writes as the file `relative` (a name ending in
// ".html"), found beside it in `dir_fd`: the first of the stem's .qmd, .md, .ipynb and .Rmd that
// is a regular file, where the renderer renders sources (no segment of the path starts with "_"
// or "."). Empty when there is none.
std::string page_source_of(int dir_fd, std::string_view relative, std::string_view name) {
  if (!name.ends_with(".html")) return {};
  for (size_t start = 0; start <= relative.size();) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    if (slash > start && (relative[start] == '_' || relative[start] == '.')) return {};
    start = slash + 1;
  }
  const std::string_view stem = name.substr(0, name.size() - 5);
  for (std::string_view ext : {".qmd", ".md", ".ipynb", ".Rmd"}) {
    std::string source = std::string(stem) + std::string(ext);
    if (regular_file_at(dir_fd, source)) {
      return std::string(relative.substr(0, relative.size() - name.size())) + source;
    }
  }
  return {};
}

// What a file that is neither a regular file nor a directory is, as a warning names it.
std::string_view special_file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "named pipe (FIFO)";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  return "special file";
}

// The files of the project that belong in its copy, in path order. Links that lead out of the
// project, names that are not UTF-8, names holding a line break (the copy's index has a line
// per file, and no page or file of a build may hold one) or another control character (a tab or
// an ESC would reach the render's tools, URLs and messages as they are) and entries that are
// neither files nor directories (pipes, sockets, devices, which a copy cannot hold) are passed over
// and noted in `out.passed_over`.
void list_project(const fs::path& root, PathList& out) {
  base::walk_directory(
      root, base::FollowLinks::Yes,
      [&](const base::WalkEntry& e) {
        const bool directory = e.type == base::EntryType::Directory;
        if (directory && skip_directory(e)) return base::WalkAction::SkipDirectory;
        if (!directory && is_editor_noise(e.name)) return base::WalkAction::Continue;
        auto pass_over = [&](std::string reason) {
          out.passed_over.push_back(
              {base::escape_control(e.relative, base::LineBreaks::kEscape), std::move(reason)});
          return base::WalkAction::SkipDirectory;
        };
        // Checked by name only: the names above it were checked when the walk entered them.
        if (!is_utf8(e.name)) {
          return pass_over(std::string(directory ? "directory" : "file") +
                           " name is not valid UTF-8; left out of the build");
        }
        if (e.name.find_first_of("\n\r") != std::string::npos) {
          return pass_over(std::string(directory ? "directory" : "file") +
                           " name holds a line break; left out of the build");
        }
        if (base::escape_control(e.name, base::LineBreaks::kEscape) != e.name) {
          return pass_over(std::string(directory ? "directory" : "file") +
                           " name holds a control character; left out of the build");
        }
        if (e.is_link && !base::stays_inside(root, e.path)) {
          return pass_over(std::string(kLinkLeavesProject));
        }
        if (!directory && e.type != base::EntryType::File) {
          return pass_over(std::string(special_file_kind(e.status.st_mode)) +
                           ", not a regular file; left out of the build");
        }
        if (!directory && page_file_too_long(e.name)) {
          return pass_over("name is too long to make its .html page (over " +
                           std::to_string(NAME_MAX) + " bytes); left out of the build");
        }
        // Copied as a resource, such a file would replace the page (or stand in for it).
        if (!directory) {
          if (std::string source = page_source_of(e.dir_fd, e.relative, e.name); !source.empty()) {
            return pass_over("the page rendered from `" + base::escape_inline(source) +
                             "` has this file's name; left out of the build so that it cannot "
                             "replace the page");
          }
        }
        if (!directory) out.entries.push_back({out.arena.store(e.relative), stamp_of(e.status)});
        return base::WalkAction::Continue;
      },
      [&](const base::WalkError& e) {
        if (e.is_not_found()) return;
        throw ChainedError(e.message()).context("listing " + root.string());
      },
      base::WalkOrder::Sorted);
  order_and_dedupe(out.entries);
}

// The whole file, or none when it cannot be opened or read. Its size goes to `size`.
std::unique_ptr<char[]> read_whole_file(const fs::path& file, std::size_t& size) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // One byte beyond the expected length shows the end without growing the buffer.
  std::size_t capacity = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16;
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), buffer.get(), used);
      buffer = std::move(larger);
      capacity *= 2;
    }
    ssize_t n = ::read(fd, buffer.get() + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  size = used;
  return buffer;
}

// The copy's index in path order; empty when it is missing, unreadable or damaged.
void read_index(const fs::path& copy_dir, PathList& out) {
  std::size_t length = 0;
  out.text = read_whole_file(copy_dir / ".vorb" / "snapshot", length);
  if (out.text == nullptr) return;
  std::string_view rest(out.text.get(), length);
  if (!is_utf8(rest)) return;
  // About one line per 40 bytes saves most of the vector's regrowth.
  out.entries.reserve(length / 40 + 16);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    bool last = end == std::string_view::npos;
    std::string_view line = last ? rest : rest.substr(0, end);
    rest.remove_prefix(last ? rest.size() : end + 1);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t t1 = line.find('\t');
    std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    auto size = t2 == std::string_view::npos ? std::nullopt : parse_decimal(line.substr(0, t1), 64);
    auto modified = size ? parse_decimal(line.substr(t1 + 1, t2 - t1 - 1), 128) : std::nullopt;
    if (!modified) {
      out.entries.clear();
      return;
    }
    out.entries.push_back(
        {line.substr(t2 + 1), FileStamp{static_cast<std::uint64_t>(*size), *modified}});
  }
  order_and_dedupe(out.entries);
}

// Both lists sorted by path: one merge pass finds all three lists in order.
SnapshotChanges diff_lists(std::span<const StampedPath> project, std::span<const StampedPath> index,
                           const fs::path& copy_dir) {
  SnapshotChanges changes;
  CopyProbe copy(copy_dir);
  auto p = project.begin();
  auto i = index.begin();
  while (p != project.end() || i != index.end()) {
    int order = p == project.end() ? 1 : i == index.end() ? -1 : p->path.compare(i->path);
    if (order < 0) {
      changes.added.emplace_back(p->path);
      ++p;
    } else if (order > 0) {
      changes.removed.emplace_back(i->path);
      ++i;
    } else {
      if (!(p->stamp == i->stamp) || !copy.is_regular_file(p->path)) {
        changes.changed.emplace_back(p->path);
      }
      ++p;
      ++i;
    }
  }
  return changes;
}

std::vector<StampedPath> view_of(const SnapshotIndex& index) {
  std::vector<StampedPath> out;
  out.reserve(index.size());
  for (const auto& [path, stamp] : index) out.push_back({path, stamp});
  return out;
}

}  // namespace

std::string relative_path(const fs::path& root, const fs::path& path) {
  // A backslash is a separator only on Windows; here it is an ordinary character of a name, and
  // turning it into "/" would point at another file.
  return base::utf8_lossy(path.lexically_relative(root).generic_string());
}

bool is_tool_directory_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kNames = {
      ".git", ".vorb", "_site", ".quarto", "__pycache__", "node_modules", ".ipynb_checkpoints"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool in_skipped_directory(const fs::path& root, const fs::path& path) {
  fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return false;
  fs::path parent = root;
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    const std::string name = it->string();
    const fs::path at = parent / name;
    // The last name is judged as a directory unless it is something else now; a removed
    // directory then counts by its name.
    const bool last = std::next(it) == relative.end();
    struct stat st {};
    if (!last || ::lstat(at.c_str(), &st) != 0 || directory_at(at)) {
      if (skip_directory(AT_FDCWD, parent.string() + "/", name)) return true;
    }
    parent = at;
  }
  return false;
}

bool is_editor_noise(std::string_view name) {
  return name.ends_with("~") || name.starts_with(".#") || name.ends_with(".swp") ||
         name.ends_with(".swx") || name.ends_with(".tmp") ||
         name.find(".tmp.") != std::string_view::npos || name.ends_with(".quarto_ipynb") ||
         name == "4913" || name == ".DS_Store";
}

SnapshotIndex walk_project_files(const fs::path& root) {
  PathList list;
  list_project(root, list);
  return to_index(list);
}

SnapshotIndex read_snapshot_index(const fs::path& copy_dir) {
  PathList list;
  read_index(copy_dir, list);
  return to_index(list);
}

void save_snapshot_index(const fs::path& copy_dir, const SnapshotIndex& index) {
  std::string text;
  for (const auto& [path, stamp] : index) {
    text += std::to_string(stamp.size);
    text += '\t';
    text += to_decimal(stamp.modified_ns);
    text += '\t';
    text += path;
    text += '\n';
  }
  fs::path dir = copy_dir / ".vorb";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw ChainedError(ec.message());
  fs::path temp = dir / "snapshot.tmp";
  base::write_file(temp, text);
  if (::rename(temp.c_str(), (dir / "snapshot").c_str()) != 0) {
    throw base::os_error(errno).context("saving the copy's index");
  }
}

SnapshotChanges diff_snapshot(const SnapshotIndex& project, const SnapshotIndex& index,
                              const fs::path& copy_dir) {
  return diff_lists(view_of(project), view_of(index), copy_dir);
}

SnapshotChanges plan_snapshot_sync(const fs::path& root, const fs::path& copy_dir) {
  PathList index;
  read_index(copy_dir, index);
  PathList project;
  // A project in step has as many files as its index.
  project.entries.reserve(index.entries.size() + 64);
  list_project(root, project);
  SnapshotChanges changes = diff_lists(project.entries, index.entries, copy_dir);
  changes.passed_over = std::move(project.passed_over);
  return changes;
}

SnapshotChanges sync_snapshot(const fs::path& root, const fs::path& copy_dir) {
  SnapshotChanges changes;
  SnapshotIndex index;
  {
    PathList known;
    read_index(copy_dir, known);
    PathList project;
    project.entries.reserve(known.entries.size() + 64);
    list_project(root, project);
    changes = diff_lists(project.entries, known.entries, copy_dir);
    changes.passed_over = std::move(project.passed_over);
    index = to_index(known);
  }
  for (const auto& path : changes.removed) {
    if (::unlink((copy_dir / path).c_str()) != 0 && errno != ENOENT) {
      throw base::os_error(errno).context("removing " + path + " from the copy");
    }
    index.erase(path);
  }
  std::vector<std::string> vanished;
  auto copy_all = [&](const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
      base::throw_if_interrupted();
      try {
        index[path] = copy_into_copy(root / path, copy_dir / path);
      } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) {
          vanished.push_back(path);
          continue;
        }
        throw ChainedError(system_text(e)).context("copying " + path);
      }
    }
  };
  copy_all(changes.added);
  copy_all(changes.changed);
  if (!vanished.empty()) {
    auto drop = [&](std::vector<std::string>& list) {
      std::erase_if(list, [&](const std::string& p) {
        return std::find(vanished.begin(), vanished.end(), p) != vanished.end();
      });
    };
    drop(changes.added);
    drop(changes.changed);
  }
  save_snapshot_index(copy_dir, index);
  return changes;
}

std::optional<std::vector<std::string>> incremental_inputs(
    const SnapshotChanges& changes, const fs::path& render_dir,
    const std::vector<std::string>& unrendered) {
  if (!changes.added.empty() || !changes.removed.empty() ||
      (changes.changed.empty() && unrendered.empty())) {
    return std::nullopt;
  }
  auto is_page_source = [](std::string_view path) {
    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) {
      name.remove_prefix(slash + 1);
    }
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.starts_with("_")) return false;
    std::string_view ext = name.substr(dot + 1);
    return ext == "qmd" || ext == "md" || ext == "ipynb" || ext == "Rmd";
  };
  std::vector<std::string> inputs;
  for (const auto& path : changes.changed) {
    if (!is_page_source(path)) return std::nullopt;
    const bool failed = std::find(unrendered.begin(), unrendered.end(), path) != unrendered.end();
    std::string html = path.substr(0, path.rfind('.')) + ".html";
    if (!failed && !regular_file_at(render_dir / html)) return std::nullopt;
    inputs.push_back(path);
  }
  for (const auto& path : unrendered) {
    if (!is_page_source(path)) return std::nullopt;
    inputs.push_back(path);
  }
  std::sort(inputs.begin(), inputs.end());
  inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
  return inputs;
}

namespace {

fs::path unrendered_record(const fs::path& copy_dir) { return copy_dir / ".vorb" / "unrendered"; }

}  // namespace

std::vector<std::string> read_unrendered(const fs::path& copy_dir) {
  std::vector<std::string> sources;
  std::string text;
  try {
    text = base::read_file(unrendered_record(copy_dir));
  } catch (const ChainedError&) {
    return sources;
  }
  // NUL-separated: a source's name may hold any other byte.
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) sources.push_back(text.substr(start, end - start));
  }
  return sources;
}

void save_unrendered(const fs::path& copy_dir, const std::vector<std::string>& sources) {
  const fs::path record = unrendered_record(copy_dir);
  if (sources.empty()) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) throw base::os_error(errno);
    return;
  }
  std::string text;
  for (const auto& source : sources) {
    text += source;
    text += '\0';
  }
  base::make_directories(record.parent_path());
  base::write_file_atomic(record, text);
}

void copy_freeze_back(const fs::path& copy_dir, const fs::path& root) {
  fs::path freeze = copy_dir / "_freeze";
  if (!directory_at(freeze)) return;
  SnapshotIndex index = read_snapshot_index(copy_dir);
  bool copied = false;
  base::walk_directory(
      freeze, base::FollowLinks::No,
      [&](const base::WalkEntry& e) {
        if (e.type != base::EntryType::File) return base::WalkAction::Continue;
        std::string rel = "_freeze/" + base::utf8_lossy(e.relative);
        fs::path target = root / rel;
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && stamp_of(st) == stamp_of(e.status)) {
          return base::WalkAction::Continue;
        }
        FileStamp stamp;
        try {
          stamp = copy_into_copy(e.path, target);
        } catch (const std::system_error& err) {
          throw ChainedError(system_text(err)).context("copying " + rel + " back to the project");
        }
        if (::stat(target.c_str(), &st) == 0) stamp = stamp_of(st);
        index[rel] = stamp;
        copied = true;
        return base::WalkAction::Continue;
      },
      [](const base::WalkError&) {});
  if (copied) save_snapshot_index(copy_dir, index);
}

FileStamp copy_into_copy(const fs::path& source, const fs::path& destination) {
  struct stat src {};
  if (::stat(source.c_str(), &src) != 0) throw last_error();
  FileStamp stamp = stamp_of(src);

  fs::path parent = destination.parent_path();
  struct stat st {};
  if (::stat(parent.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(parent.c_str()) != 0) {
    throw last_error();
  }
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throw std::system_error(ec);
  if (::stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    fs::remove_all(destination, ec);
    if (ec) throw std::system_error(ec);
  }

  const fs::path temp = base::owned_sibling(destination);
  int in = -1, out = -1;
  try {
    in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw last_error();
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, src.st_mode & 0777);
    if (out < 0) throw last_error();
    // A reflink where the file system allows, never a hard link: the copy must not change when
    // the author later writes the project's file in place.
    if (int err = base::copy_file_contents(in, out))
      throw std::system_error(err, std::generic_category());
    if (stamp.modified_ns != 0 && stamp.modified_ns >> 64 == 0) {
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;
      times[1] = src.st_mtim;
      if (::futimens(out, times) != 0) throw last_error();
    }
    int fd = out;
    out = -1;
    if (::close(fd) != 0) throw last_error();
    ::close(in);
    in = -1;
    if (::rename(temp.c_str(), destination.c_str()) != 0) throw last_error();
  } catch (...) {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    ::unlink(temp.c_str());
    throw;
  }
  return stamp;
}

}  // namespace vorb::render
