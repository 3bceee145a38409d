#include "vorb-base/held_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "vorb-base/descendants.h"
#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/owned_path.h"

namespace vorb::base {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLockName = "lock";

// The pid namespace of this process as the kernel names it ("pid:[4026531836]"), or empty.
std::string pid_namespace() {
  std::error_code ec;
  fs::path link = fs::read_symlink("/proc/self/ns/pid", ec);
  return ec ? std::string() : link.string();
}

// The processes of group `group`, from /proc.
std::vector<ProcStat> members_of(pid_t group) {
  std::vector<ProcStat> members;
  for (pid_t pid : list_processes()) {
    auto st = proc_stat(pid);
    if (st && st->group == group) members.push_back(*st);
  }
  return members;
}

// Whether the group `group` is still the one whose leader started at `start`: its leader alive
// with that start time, or, with the leader gone, members that all started after it.
bool is_recorded_group(pid_t group, unsigned long long start) {
  if (auto leader = proc_stat(group)) return leader->start == start;
  auto members = members_of(group);
  return !members.empty() && std::all_of(members.begin(), members.end(),
                                         [&](const ProcStat& m) { return m.start >= start; });
}

// Whether a process of group `group` still runs; ended ones waiting to be reaped (zombies, which
// a container's first process may never reap) do not count.
bool group_runs(pid_t group) {
  auto members = members_of(group);
  return std::any_of(members.begin(), members.end(),
                     [](const ProcStat& m) { return m.state != 'Z' && m.state != 'X'; });
}

// A run takes the lock of its directory right after making it: one without a lock file that has
// not changed for this long was left by a run that is gone, whatever id its name carries (the id
// may be of another pid namespace, 1 among them, or reused).
constexpr time_t kLocklessAge = 60;

// Whether the run that made a directory without a lock file has ended: the owner its name carries
// runs in this pid namespace no more, or the directory is older than any run goes without a lock.
bool lockless_run_gone(std::string_view name, const struct stat& st) {
  if (st.st_mtime < ::time(nullptr) - kLocklessAge) return true;
  auto owned = parse_owned_name(name);
  return owned && owned->owner > 0 && ::kill(owned->owner, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::optional<DirHold> DirHold::take(const fs::path& dir) {
  struct stat made;
  if (::lstat(dir.c_str(), &made) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw os_error(errno);
  }
  const fs::path lock = dir / kLockName;
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw os_error(errno);
  }
  DirHold hold(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    throw os_error(errno);
  }
  // A remover that judged the directory dead before the lock was taken may have removed it, or
  // the lock file, since: then this lock guards nothing.
  struct stat now, locked;
  if (::fstat(fd, &locked) != 0 || locked.st_nlink == 0 || ::lstat(dir.c_str(), &now) != 0 ||
      now.st_dev != made.st_dev || now.st_ino != made.st_ino) {
    return std::nullopt;
  }
  return hold;
}

DirHold::~DirHold() {
  if (fd_ >= 0) ::close(fd_);
}

DirHold::DirHold(DirHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DirHold& DirHold::operator=(DirHold&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

void remove_unheld_dirs(const fs::path& parent,
                        const std::function<bool(std::string_view)>& wanted) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    if (!wanted(dir.filename().string())) continue;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    int fd = ::open((dir / kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && (errno != ENOENT || !lockless_run_gone(dir.filename().string(), st))) continue;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);  // its run is alive
      continue;
    }
    end_recorded_groups(dir / DirHold::kGroupRecord);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (fd >= 0) ::close(fd);
  }
}

void write_group_record(const fs::path& file, const std::vector<Descendants>& groups) {
  std::string text = pid_namespace() + "\n";
  for (const Descendants& tree : groups) {
    auto st = tree.group > 0 ? proc_stat(tree.group) : std::nullopt;
    // A leader already gone, or not started yet, leaves its start unknown (0): such a group is
    // never ended by id, only by its mark.
    text += std::to_string(tree.group) + " " + std::to_string(st ? st->start : 0);
    if (!tree.mark.empty()) text += " " + tree.mark;
    text += "\n";
    if (!tree.cgroup.empty()) text += "c " + tree.cgroup + "\n";
    for (const ProcessId& member : tree.seen) {
      text += "p " + std::to_string(member.pid) + " " + std::to_string(member.start) + "\n";
    }
  }
  try {
    write_file_atomic(file, text);
  } catch (const ChainedError&) {
  }
}

void end_recorded_groups(const fs::path& file) {
  std::string text;
  try {
    text = read_file(file);
  } catch (const ChainedError&) {
    return;
  }
  std::istringstream lines(text);
  std::string ns, line;
  if (!std::getline(lines, ns) || ns.empty()) return;
  // Ids mean something only in the namespace that wrote them; a mark means the same everywhere.
  const bool here = ns == pid_namespace();
  std::vector<pid_t> ended;
  Descendants seen;  // the processes the run saw in its trees, and what they started since
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    if (line.starts_with("c ")) {
      // A control group is the same in every pid namespace.
      Descendants tree;
      tree.cgroup = line.substr(2);
      if (is_tree_cgroup(tree.cgroup)) {
        end_descendants(tree, std::chrono::milliseconds(0));
        release_tree_cgroup(tree);
      }
      continue;
    }
    if (line.starts_with("p ")) {
      std::string p;
      ProcessId member;
      if (here && fields >> p >> member.pid >> member.start && member.pid > 1) {
        seen.seen.push_back(member);
      }
      continue;
    }
    long long group = 0;
    unsigned long long start = 0;
    std::string mark;
    if (!(fields >> group >> start)) continue;
    fields >> mark;
    if (mark.size() == 32 && mark.find_first_not_of("0123456789abcdef") == std::string::npos) {
      end_descendants(Descendants{.mark = mark}, std::chrono::milliseconds(0));
    }
    if (!here || group <= 1 || start == 0) continue;
    const pid_t pgid = static_cast<pid_t>(group);
    if (is_recorded_group(pgid, start) && ::kill(-pgid, SIGKILL) == 0) ended.push_back(pgid);
  }
  if (!seen.seen.empty()) end_descendants(seen, std::chrono::milliseconds(0));
  // SIGKILL takes effect when each process next runs, which on a busy machine or for one waiting on
  // a slow disk can be seconds later: wait for that, so that nothing of the group writes into the
  // directory once the caller removes it.
  const auto deadline = std::chrono::steady_clock::now() + kKilledLimit;
  for (pid_t pgid : ended) {
    while (group_runs(pgid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace vorb::base
