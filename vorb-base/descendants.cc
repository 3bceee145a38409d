#include "vorb-base/descendants.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "vorb-base/digest.h"  // to_hex
#include "vorb-base/error.h"
#include "vorb-base/fs.h"

namespace vorb::base {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

struct Registry {
  std::mutex mu;
  std::set<pid_t> children;  // started by the runner and not reaped yet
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
  FoundSet(FoundSet&& other) noexcept : items_(std::move(other.items_)) {}
  FoundSet(const FoundSet&) = delete;
  FoundSet& operator=(const FoundSet&) = delete;
  ~FoundSet() {
    for (const Found& f : items_) ::close(f.fd);
  }
  void add(Found f) { items_.push_back(f); }
  bool empty() const { return items_.empty(); }
  const std::vector<Found>& items() const { return items_; }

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

FoundSet collect(const Descendants& tree) {
  FoundSet found;
  const std::string entry = std::string(kDescendantMarkVariable) + "=" + tree.mark;
  const pid_t self = ::getpid();
  for (pid_t pid : list_processes()) {
    if (pid == self) continue;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;
    auto st = proc_stat(pid);
    const bool running = st && st->state != 'Z' && st->state != 'X';
    if (running && ((tree.group > 1 && st->group == tree.group) ||
                    (!tree.mark.empty() && environment_holds(pid, entry)))) {
      found.add({pid, fd});
    } else {
      ::close(fd);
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
  long long parent = 0, group = 0;
  // Field 3 is the state; 4 the parent; 5 the process group; 22 the start time.
  for (int n = 3; n <= 22; ++n) {
    if (!(fields >> field)) return std::nullopt;
    const char* end = field.data() + field.size();
    if (n == 3) st.state = field[0];
    if (n == 4 && std::from_chars(field.data(), end, parent).ptr != end) return std::nullopt;
    if (n == 5 && std::from_chars(field.data(), end, group).ptr != end) return std::nullopt;
    if (n == 22 && std::from_chars(field.data(), end, st.start).ptr != end) return std::nullopt;
  }
  st.parent = static_cast<pid_t>(parent);
  st.group = static_cast<pid_t>(group);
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

std::string new_descendant_mark() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    got += static_cast<size_t>(n);
  }
  return to_hex(bytes, sizeof bytes);
}

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<pid_t> find_descendants(const Descendants& tree) {
  FoundSet found = collect(tree);
  std::vector<pid_t> pids;
  for (const Found& f : found.items()) pids.push_back(f.pid);
  return pids;
}

void end_descendants(const Descendants& tree, std::chrono::milliseconds grace) {
  if (tree.group <= 1 && tree.mark.empty()) return;
  if (grace.count() > 0) {
    // Asked first; what those asked start meanwhile is asked too, once.
    const auto deadline = Clock::now() + grace;
    std::set<pid_t> asked;
    while (true) {
      FoundSet found = collect(tree);
      if (found.empty()) break;
      for (const Found& f : found.items()) {
        if (asked.insert(f.pid).second) ::syscall(SYS_pidfd_send_signal, f.fd, SIGTERM, nullptr, 0);
      }
      if (Clock::now() >= deadline) break;
      found.wait_ended(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
    }
  }
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (true) {
    FoundSet found = collect(tree);
    if (found.empty()) break;
    found.signal(SIGKILL);
    found.wait_ended(deadline);
    if (Clock::now() >= deadline) break;
  }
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

void child_reaped(pid_t pid) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.children.erase(pid);
}

}  // namespace vorb::base
