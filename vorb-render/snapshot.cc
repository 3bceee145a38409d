#include "vorb-render/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"
#include "vorb-base/walk.h"
#include "vorb-base/fs.h"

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

bool skip_directory(const base::WalkEntry& e) {
  static constexpr std::array<std::string_view, 7> kNames = {
      ".git", ".vorb", "_site", ".quarto", "__pycache__", "node_modules", ".ipynb_checkpoints"};
  for (auto n : kNames) {
    if (e.name == n) return true;
  }
  if (e.name.size() >= 6 && e.name.ends_with("_files")) {
    std::string stem = e.path.substr(0, e.path.size() - 6);
    for (const char* ext : {".qmd", ".md", ".ipynb", ".Rmd"}) {
      if (regular_file_at(stem + ext)) return true;
    }
  }
  return regular_file_at(e.path + "/pyvenv.cfg") || directory_at(e.path + "/conda-meta");
}

std::system_error last_error() { return std::system_error(errno, std::generic_category()); }

// Copies the bytes of `in` to `out` (both open), in the kernel where it can.
void copy_bytes(int in, int out) {
  for (;;) {
    ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
    if (n > 0) continue;
    if (n == 0) return;
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOSYS) throw last_error();
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw last_error();
    }
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw last_error();
      }
      done += w;
    }
  }
}

std::string system_text(const std::system_error& e) { return e.code().message(); }

// Tells whether the copy holds a regular file at a relative path. Each directory of the copy is
// listed once and its entry types taken from the listing, so that a copy in step costs one pass
// over its directories rather than one metadata read per file; only entries whose type the listing
// leaves open (links, unknown) are examined one by one.
class CopyProbe {
 public:
  explicit CopyProbe(const fs::path& copy_dir) : root_(copy_dir.string()) {}

  bool is_regular_file(std::string_view rel) {
    std::size_t slash = rel.rfind('/');
    std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    // Sorted paths ask about the same directory many times in a row.
    if (current_ == nullptr || dir != current_dir_) {
      current_dir_ = dir;
      auto it = listings_.find(current_dir_);
      if (it == listings_.end()) it = listings_.emplace(current_dir_, list(current_dir_)).first;
      current_ = &it->second;
    }
    return current_->find(name) != current_->end();
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Names = std::unordered_set<std::string, Hash, std::equal_to<>>;

  // The names of the regular files (after following links) of one directory of the copy.
  Names list(const std::string& dir) {
    Names files;
    std::string path = dir.empty() ? root_ : root_ + "/" + dir;
    DIR* stream = ::opendir(path.c_str());
    if (stream == nullptr) return files;
    while (struct dirent* d = ::readdir(stream)) {
      bool regular = d->d_type == DT_REG;
      if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
        struct stat st {};
        regular = ::fstatat(::dirfd(stream), d->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      if (regular) files.emplace(d->d_name);
    }
    ::closedir(stream);
    return files;
  }

  std::string root_;
  std::unordered_map<std::string, Names> listings_;
  std::string current_dir_;
  const Names* current_ = nullptr;
};

}  // namespace

std::string relative_path(const fs::path& root, const fs::path& path) {
  // A backslash is a separator only on Windows; here it is an ordinary character of a name, and
  // turning it into "/" would point at another file.
  return base::utf8_lossy(path.lexically_relative(root).generic_string());
}

bool is_editor_noise(std::string_view name) {
  return name.ends_with("~") || name.starts_with(".#") || name.ends_with(".swp") ||
         name.ends_with(".swx") || name.ends_with(".tmp") ||
         name.find(".tmp.") != std::string_view::npos || name.ends_with(".quarto_ipynb") ||
         name == "4913" || name == ".DS_Store";
}

SnapshotIndex walk_project_files(const fs::path& root) {
  SnapshotIndex files;
  base::walk_directory(
      root, base::FollowLinks::Yes,
      [&](const base::WalkEntry& e) {
        if (e.type == base::EntryType::Directory) {
          return skip_directory(e) ? base::WalkAction::SkipDirectory : base::WalkAction::Continue;
        }
        if (e.type == base::EntryType::File && !is_editor_noise(e.name)) {
          std::string rel =
              base::is_valid_utf8(e.relative) ? e.relative : base::utf8_lossy(e.relative);
          files.insert_or_assign(files.end(), std::move(rel), stamp_of(e.status));
        }
        return base::WalkAction::Continue;
      },
      [&](const base::WalkError& e) {
        if (e.is_not_found()) return;
        throw ChainedError(e.message()).context("listing " + root.string());
      });
  return files;
}

SnapshotIndex read_snapshot_index(const fs::path& copy_dir) {
  std::string text;
  try {
    text = base::read_file(copy_dir / ".vorb" / "snapshot");
  } catch (const ChainedError&) {
    return {};
  }
  if (!base::is_valid_utf8(text)) return {};
  SnapshotIndex index;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    std::size_t t1 = line.find('\t');
    std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) return {};
    auto size = parse_decimal(line.substr(0, t1), 64);
    auto modified = parse_decimal(line.substr(t1 + 1, t2 - t1 - 1), 128);
    if (!size || !modified) return {};
    index[std::string(line.substr(t2 + 1))] =
        FileStamp{static_cast<std::uint64_t>(*size), *modified};
  }
  return index;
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
  // Both maps are sorted by path: one merge pass finds all three lists in order.
  SnapshotChanges changes;
  CopyProbe copy(copy_dir);
  auto p = project.begin();
  auto i = index.begin();
  while (p != project.end() || i != index.end()) {
    int order = p == project.end() ? 1 : i == index.end() ? -1 : p->first.compare(i->first);
    if (order < 0) {
      changes.added.push_back(p->first);
      ++p;
    } else if (order > 0) {
      changes.removed.push_back(i->first);
      ++i;
    } else {
      if (!(p->second == i->second) || !copy.is_regular_file(p->first)) {
        changes.changed.push_back(p->first);
      }
      ++p;
      ++i;
    }
  }
  return changes;
}

SnapshotChanges plan_snapshot_sync(const fs::path& root, const fs::path& copy_dir) {
  return diff_snapshot(walk_project_files(root), read_snapshot_index(copy_dir), copy_dir);
}

SnapshotChanges sync_snapshot(const fs::path& root, const fs::path& copy_dir) {
  SnapshotIndex project = walk_project_files(root);
  SnapshotIndex index = read_snapshot_index(copy_dir);
  SnapshotChanges changes = diff_snapshot(project, index, copy_dir);

  for (const auto& path : changes.removed) {
    if (::unlink((copy_dir / path).c_str()) != 0 && errno != ENOENT) {
      throw base::os_error(errno).context("removing " + path + " from the copy");
    }
    index.erase(path);
  }
  std::vector<std::string> vanished;
  auto copy_all = [&](const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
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

std::optional<std::vector<std::string>> incremental_inputs(const SnapshotChanges& changes,
                                                           const fs::path& render_dir) {
  if (!changes.added.empty() || !changes.removed.empty() || changes.changed.empty()) {
    return std::nullopt;
  }
  for (const auto& path : changes.changed) {
    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) {
      name.remove_prefix(slash + 1);
    }
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.starts_with("_")) return std::nullopt;
    std::string_view ext = name.substr(dot + 1);
    if (ext != "qmd" && ext != "md" && ext != "ipynb" && ext != "Rmd") return std::nullopt;
    std::string html = path.substr(0, path.rfind('.')) + ".html";
    if (!regular_file_at(render_dir / html)) return std::nullopt;
  }
  return changes.changed;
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

  fs::path temp =
      parent / ("." + destination.filename().string() + ".vorb-" + std::to_string(::getpid()));
  int in = -1, out = -1;
  try {
    in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw last_error();
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, src.st_mode & 0777);
    if (out < 0) throw last_error();
    copy_bytes(in, out);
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
