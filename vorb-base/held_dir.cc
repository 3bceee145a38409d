#include "vorb-base/held_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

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

struct ProcStat {
  char state = '?';
  pid_t group = 0;
  unsigned long long start = 0;  // clock ticks after boot
};

// The process group and start time of process `pid`, from /proc/<pid>/stat; none when it is gone.
std::optional<ProcStat> proc_stat(pid_t pid) {
  std::string text;
  try {
    text = read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (const ChainedError&) {
    return std::nullopt;
  }
  // The name in parentheses may hold anything; the fields after the last ")" are plain.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  ProcStat st;
  long long group = 0;
  // Field 3 is the state; 5 the process group; 22 the start time.
  for (int n = 3; n <= 22; ++n) {
    if (!(fields >> field)) return std::nullopt;
    const char* end = field.data() + field.size();
    if (n == 3) st.state = field[0];
    if (n == 5 && std::from_chars(field.data(), end, group).ptr != end) return std::nullopt;
    if (n == 22 && std::from_chars(field.data(), end, st.start).ptr != end) return std::nullopt;
  }
  st.group = static_cast<pid_t>(group);
  return st;
}

// The processes of group `group`, from /proc.
std::vector<ProcStat> members_of(pid_t group) {
  std::vector<ProcStat> members;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || p != name.data() + name.size()) continue;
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

// Whether the run that made a directory without a lock file has ended: the owner its name carries
// runs in this pid namespace no more. Without an owner in the name nothing can be told.
bool owner_gone(std::string_view name) {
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
    if (fd < 0 && (errno != ENOENT || !owner_gone(dir.filename().string()))) continue;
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

void write_group_record(const fs::path& file, const std::vector<pid_t>& groups) {
  std::string text = pid_namespace() + "\n";
  for (pid_t group : groups) {
    auto st = proc_stat(group);
    // A leader already gone leaves its start unknown (0): such a group is never ended by id.
    text += std::to_string(group) + " " + std::to_string(st ? st->start : 0) + "\n";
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
  std::string ns;
  if (!std::getline(lines, ns) || ns.empty() || ns != pid_namespace()) return;
  std::vector<pid_t> ended;
  long long group = 0;
  unsigned long long start = 0;
  while (lines >> group >> start) {
    if (group <= 1 || start == 0) continue;
    const pid_t pgid = static_cast<pid_t>(group);
    if (is_recorded_group(pgid, start) && ::kill(-pgid, SIGKILL) == 0) ended.push_back(pgid);
  }
  // SIGKILL takes effect when each process next runs: wait for that, so that nothing of the group
  // writes into the directory once the caller removes it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (pid_t pgid : ended) {
    while (group_runs(pgid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace vorb::base
