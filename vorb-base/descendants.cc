#include "vorb-base/descendants.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/random.h"

namespace vorb::base {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

struct Registry {
  std::mutex mu;
  std::set<pid_t> children;           // started by the runner and not reaped yet
  std::set<pid_t> detached_sessions;  // of children started detached
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: threads may use it while the process ends
  return *r;
}

// A process found as part of a tree, held by a pidfd so that it is the one judged.
struct Found {
  pid_t pid = 0;
  int fd = -1;
};

class FoundSet {
 public:
  FoundSet() = default;
  FoundSet(FoundSet&& other) noexcept
      : items_(std::move(other.items_)),
        ids_(std::move(other.ids_)),
        groups_(std::move(other.groups_)) {}
  FoundSet(const FoundSet&) = delete;
  FoundSet& operator=(const FoundSet&) = delete;
  ~FoundSet() {
    for (const Found& f : items_) ::close(f.fd);
  }
  void add(Found f, const ProcStat& st) {
    items_.push_back(f);
    ids_.push_back({f.pid, st.start});
    groups_.push_back(st.group);
  }
  bool empty() const { return items_.empty(); }
  const std::vector<Found>& items() const { return items_; }
  const std::vector<ProcessId>& ids() const { return ids_; }
  const std::vector<pid_t>& groups() const { return groups_; }

  void signal(int sig) const {
    for (const Found& f : items_) ::syscall(SYS_pidfd_send_signal, f.fd, sig, nullptr, 0);
  }

  // Waits until every process has ended (its pidfd turns readable) or `deadline` passes; true
  // when all have ended.
  bool wait_ended(Clock::time_point deadline) const {
    std::vector<pollfd> fds;
    for (const Found& f : items_) fds.push_back({f.fd, POLLIN, 0});
    while (true) {
      fds.erase(std::remove_if(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents; }),
                fds.end());
      if (fds.empty()) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      const int n =
          ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 100)));
      if (n < 0 && errno != EINTR) return false;
    }
  }

 private:
  std::vector<Found> items_;
  std::vector<ProcessId> ids_;
  std::vector<pid_t> groups_;
};

// Whether the environment of the process behind `pid` holds `entry` ("NAME=value") as one whole
// variable. Read in pieces: an environment may be large.
bool environment_holds(pid_t pid, std::string_view entry) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string window(1, '\0');  // as if a variable ended right before the first
  char chunk[16 << 10];
  const std::string needle = '\0' + std::string(entry) + '\0';
  bool found = false;
  while (!found) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      window.push_back('\0');  // the last variable may lack its terminator
      found = window.find(needle) != std::string::npos;
      break;
    }
    window.append(chunk, static_cast<size_t>(n));
    found = window.find(needle) != std::string::npos;
    if (window.size() > needle.size()) window.erase(0, window.size() - needle.size());
  }
  ::close(fd);
  return found;
}

// The processes listed in the control group folder `cgroup`.
std::set<pid_t> cgroup_members(const std::string& cgroup) {
  std::set<pid_t> pids;
  if (cgroup.empty()) return pids;
  std::string text;
  try {
    text = read_file(cgroup + "/cgroup.procs");
  } catch (const ChainedError&) {
    return pids;
  }
  std::istringstream lines(text);
  pid_t pid = 0;
  while (lines >> pid) pids.insert(pid);
  return pids;
}

// Kills every process of the control group folder `cgroup` at once, those forking meanwhile
// included, where the system offers it (cgroup.kill).
void kill_cgroup(const std::string& cgroup) {
  if (cgroup.empty()) return;
  const int fd = ::open((cgroup + "/cgroup.kill").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::write(fd, "1", 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

// This process's own control group folder in the unified (v2) hierarchy, or empty.
std::string own_cgroup() {
  std::string membership, mounts;
  try {
    membership = read_file("/proc/self/cgroup");
    mounts = read_file("/proc/self/mountinfo");
  } catch (const ChainedError&) {
    return {};
  }
  std::string path;
  std::istringstream lines(membership);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("0::")) path = line.substr(3);
  }
  if (path.empty() || path.find("/..") != std::string::npos) return {};
  // A mount line: id, parent, device, root, mount point, options..., "-", type, source, ...
  std::istringstream mount_lines(mounts);
  for (std::string line; std::getline(mount_lines, line);) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos || !line.substr(dash + 3).starts_with("cgroup2 ")) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    if (root != "/" && path != root && !path.starts_with(root + "/")) continue;
    const std::string inside = root == "/" ? path : path.substr(root.size());
    return point + (inside == "/" ? "" : inside);
  }
  return {};
}

constexpr std::string_view kCgroupPrefix = "vorb-";

FoundSet collect(const Descendants& tree) {
  std::set<pid_t> runner_children, detached;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    runner_children = r.children;
    detached = r.detached_sessions;
  }
  const std::string entry = std::string(kDescendantMarkVariable) + "=" + tree.mark;
  const pid_t self = ::getpid();
  struct Seen {
    Found found;
    ProcStat st;
  };
  std::map<pid_t, Seen> all;  // every running process but this one, held by a pidfd
  const std::set<pid_t> in_cgroup = cgroup_members(tree.cgroup);
  std::set<pid_t> members;
  for (pid_t pid : list_processes()) {
    if (pid == self) continue;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;
    auto st = proc_stat(pid);
    if (!st || st->state == 'Z' || st->state == 'X') {
      ::close(fd);
      continue;
    }
    all.emplace(pid, Seen{{pid, fd}, *st});
    const bool adopted = tree.since > 0 && st->parent == self && !runner_children.count(pid) &&
                         st->start >= tree.since && !detached.count(st->session);
    const bool seen_before =
        std::find(tree.seen.begin(), tree.seen.end(), ProcessId{pid, st->start}) != tree.seen.end();
    if (adopted || seen_before || in_cgroup.count(pid) ||
        (tree.group > 1 && st->group == tree.group) ||
        (!tree.mark.empty() && environment_holds(pid, entry))) {
      members.insert(pid);
    }
  }
  // What a member started belongs to the tree too, wherever it went.
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& [pid, seen] : all) children[seen.st.parent].push_back(pid);
  std::vector<pid_t> pending(members.begin(), members.end());
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    for (pid_t child : children[pid]) {
      if (members.insert(child).second) pending.push_back(child);
    }
  }
  FoundSet found;
  for (auto& [pid, seen] : all) {
    if (members.count(pid)) {
      found.add(seen.found, seen.st);
    } else {
      ::close(seen.found.fd);
    }
  }
  return found;
}

}  // namespace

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
  long long parent = 0, group = 0, session = 0;
  // Field 3 is the state; 4 the parent; 5 the process group; 6 the session; 22 the start time.
  for (int n = 3; n <= 22; ++n) {
    if (!(fields >> field)) return std::nullopt;
    const char* end = field.data() + field.size();
    if (n == 3) st.state = field[0];
    if (n == 4 && std::from_chars(field.data(), end, parent).ptr != end) return std::nullopt;
    if (n == 5 && std::from_chars(field.data(), end, group).ptr != end) return std::nullopt;
    if (n == 6 && std::from_chars(field.data(), end, session).ptr != end) return std::nullopt;
    if (n == 22 && std::from_chars(field.data(), end, st.start).ptr != end) return std::nullopt;
  }
  st.parent = static_cast<pid_t>(parent);
  st.group = static_cast<pid_t>(group);
  st.session = static_cast<pid_t>(session);
  return st;
}

std::vector<pid_t> list_processes() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err == std::errc() && p == name.data() + name.size()) pids.push_back(pid);
  }
  return pids;
}

std::string new_descendant_mark() { return random_hex(16); }

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::string make_tree_cgroup(const std::string& mark) {
  const std::string own = own_cgroup();
  if (own.empty() || ::access((own + "/cgroup.procs").c_str(), W_OK) != 0) return {};
  const std::string dir = own + "/" + std::string(kCgroupPrefix) + mark;
  if (::mkdir(dir.c_str(), 0755) != 0) return {};
  if (::access((dir + "/cgroup.procs").c_str(), W_OK) != 0) {
    ::rmdir(dir.c_str());
    return {};
  }
  return dir;
}

bool is_tree_cgroup(const std::string& path) {
  const fs::path p(path);
  const std::string name = p.filename().string();
  const std::string mark = name.substr(std::min(name.size(), kCgroupPrefix.size()));
  return p.is_absolute() && name.starts_with(kCgroupPrefix) && mark.size() == 32 &&
         mark.find_first_not_of("0123456789abcdef") == std::string::npos &&
         path.find("/..") == std::string::npos;
}

void release_tree_cgroup(const Descendants& tree) {
  if (!tree.cgroup.empty()) ::rmdir(tree.cgroup.c_str());
}

std::vector<ProcessId> find_descendants(const Descendants& tree) { return collect(tree).ids(); }

std::vector<ProcessId> find_escaped_descendants(const Descendants& tree) {
  Descendants unmarked = tree;
  unmarked.mark.clear();
  FoundSet found = collect(unmarked);
  std::vector<ProcessId> escaped;
  for (std::size_t i = 0; i < found.ids().size(); ++i) {
    if (found.groups()[i] != tree.group) escaped.push_back(found.ids()[i]);
  }
  return escaped;
}

void end_descendants(const Descendants& tree, std::chrono::milliseconds grace) {
  if (tree.group <= 1 && tree.mark.empty() && tree.since == 0 && tree.seen.empty() &&
      tree.cgroup.empty()) {
    return;
  }
  if (grace.count() > 0) {
    // Asked first; what those asked start meanwhile is asked too, once. A tree found empty has
    // no process left to start another: it is not looked for again (each look reads every
    // process of the machine, which on a busy one takes a while).
    const auto deadline = Clock::now() + grace;
    std::set<pid_t> asked;
    while (true) {
      FoundSet found = collect(tree);
      if (found.empty()) {
        kill_cgroup(tree.cgroup);
        reap_adopted();
        return;
      }
      for (const Found& f : found.items()) {
        if (asked.insert(f.pid).second) ::syscall(SYS_pidfd_send_signal, f.fd, SIGTERM, nullptr, 0);
      }
      if (Clock::now() >= deadline) break;
      found.wait_ended(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
    }
  }
  // The tree is looked for again while what was killed forks, for a few seconds at most. SIGKILL
  // takes effect only when a process next runs, which on a busy machine, or for one waiting on a
  // slow disk, can be seconds later: every process killed is then waited for until it has ended,
  // so that none of them still runs (or writes) once this returns.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  std::vector<FoundSet> killed;
  while (true) {
    kill_cgroup(tree.cgroup);
    FoundSet found = collect(tree);
    if (found.empty()) break;
    found.signal(SIGKILL);
    found.wait_ended(deadline);
    killed.push_back(std::move(found));
    if (Clock::now() >= deadline) break;
  }
  const auto last = Clock::now() + kKilledLimit;
  for (const FoundSet& found : killed) found.wait_ended(last);
  reap_adopted();
}

void reap_adopted() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  const pid_t self = ::getpid();
  for (pid_t pid : list_processes()) {
    if (r.children.count(pid)) continue;
    auto st = proc_stat(pid);
    if (st && st->parent == self && st->state == 'Z') ::waitpid(pid, nullptr, WNOHANG);
  }
}

StartingChild::StartingChild() { registry().mu.lock(); }

StartingChild::~StartingChild() { registry().mu.unlock(); }

void StartingChild::started(pid_t pid) { registry().children.insert(pid); }

void detached_session(pid_t sid) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.detached_sessions.insert(sid);
}

void child_reaped(pid_t pid) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.children.erase(pid);
}

}  // namespace vorb::base
