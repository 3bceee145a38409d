#include "vorb-base/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "vorb-base/fs.h"
#include "vorb-base/held_dir.h"

namespace vorb::base {
namespace fs = std::filesystem;
namespace {

// A registered child tree; the id tells registrations apart while their groups are not known yet.
struct Registered {
  std::uint64_t id = 0;
  Descendants tree;
};

struct State {
  std::mutex mu;  // guards paths, groups and next_id
  // Held by DeferExit (nested ones too); exit_interrupted() takes it before it ends anything.
  std::recursive_mutex deferred;
  std::vector<fs::path> paths;
  std::vector<Registered> groups;
  std::uint64_t next_id = 1;
  std::optional<fs::path> group_record;  // where the groups are recorded, if anywhere
  std::function<void(int)> report;
  std::chrono::milliseconds grace{0};
  std::atomic<int> signal{0};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> done{false};
  int wake_read = -1;
  int wake_write = -1;
};

State& state() {
  static State* s = new State;  // never destroyed: the watcher may use it while the process ends
  return *s;
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Requires the lock on `mu`.
void record_groups(State& s) {
  if (!s.group_record) return;
  std::vector<Descendants> trees;
  for (const Registered& r : s.groups) trees.push_back(r.tree);
  write_group_record(*s.group_record, trees);
}

// Requires the lock on `mu`.
std::vector<Registered>::iterator find_registered(State& s, std::uint64_t id) {
  return std::find_if(s.groups.begin(), s.groups.end(),
                      [&](const Registered& r) { return r.id == id; });
}

// Sends `sig` to the process group of `tree`, once its child has started.
void signal_group(const Descendants& tree, int sig) {
  if (tree.group > 1) ::kill(-tree.group, sig);
}

void signal_groups(int sig) {
  State& s = state();
  std::vector<Descendants> groups;
  {
    std::lock_guard lock(s.mu);
    for (const Registered& r : s.groups) groups.push_back(r.tree);
  }
  for (const Descendants& g : groups) signal_group(g, sig);
  // At the end every process of the children's trees goes, also those that left their group.
  if (sig == SIGKILL) {
    for (const Descendants& g : groups) end_descendants(g, std::chrono::milliseconds(0));
  }
}

void watch(sigset_t set) {
  State& s = state();
  int sig = 0;
  while (::sigwait(&set, &sig) != 0) {
  }
  s.signal.store(sig);
  char byte = 1;
  while (::write(s.wake_write, &byte, 1) < 0 && errno == EINTR) {
  }
  signal_groups(SIGTERM);
  // A second signal within the grace period ends the wait early.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(s.grace);
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(s.grace - seconds);
  timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>(rest.count())};
  while (::sigtimedwait(&set, nullptr, &timeout) < 0 && errno == EINTR) {
  }
  exit_interrupted();
}

}  // namespace

void install_interrupt_handling(std::function<void(int signal)> report,
                                std::chrono::milliseconds grace) {
  State& s = state();
  s.report = std::move(report);
  s.grace = grace;
  if (s.wake_read >= 0) return;  // already installed: only the report and grace change
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw os_error(errno);
  s.wake_read = fds[0];
  s.wake_write = fds[1];
  sigset_t set = handled_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watch, set).detach();
}

bool interrupted() { return state().signal.load() != 0; }

int interrupt_signal() { return state().signal.load(); }

void throw_if_interrupted() {
  if (interrupted() || work_cancelled()) throw Interrupted();
}

int interrupt_wake_fd() { return state().wake_read; }

void exit_interrupted() {
  static std::mutex exit_mu;
  exit_mu.lock();  // never released: the first caller ends the process
  State& s = state();
  s.deferred.lock();  // never released either
  signal_groups(SIGKILL);
  std::vector<fs::path> paths;
  {
    std::lock_guard lock(s.mu);
    paths = s.paths;
  }
  for (const auto& path : paths) remove_tree_now(path);
  const int sig = s.signal.load();
  const bool done = s.done.load();
  if (s.report && !done) s.report(sig);
  std::fflush(nullptr);
  ::_exit(done ? 0 : 128 + sig);
}

void declare_work_done() { state().done.store(true); }

void abandon_work(int status) {
  signal_groups(SIGKILL);
  std::fflush(nullptr);
  ::_exit(status);
}

CleanupPath::CleanupPath(fs::path path) : path_(std::move(path)) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.paths.push_back(path_);
}

CleanupPath::~CleanupPath() {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto it = std::find(s.paths.begin(), s.paths.end(), path_);
  if (it != s.paths.end()) s.paths.erase(it);
}

DeferExit::DeferExit() { state().deferred.lock(); }

DeferExit::~DeferExit() { state().deferred.unlock(); }

void cancel_work() {
  State& s = state();
  std::lock_guard lock(s.mu);  // a group registering now sees the flag or is in the list
  s.cancelled.store(true);
  for (const Registered& r : s.groups) signal_group(r.tree, SIGTERM);
}

bool work_cancelled() { return state().cancelled.load(); }

ChildGroup::ChildGroup(Descendants tree) {
  State& s = state();
  std::lock_guard lock(s.mu);
  id_ = s.next_id++;
  if (s.signal.load() != 0 || s.cancelled.load()) signal_group(tree, SIGTERM);
  s.groups.push_back({id_, std::move(tree)});
  record_groups(s);
}

void ChildGroup::started(Descendants tree) {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto it = find_registered(s, id_);
  if (it == s.groups.end()) return;
  it->tree = std::move(tree);
  record_groups(s);
  if (s.signal.load() != 0 || s.cancelled.load()) signal_group(it->tree, SIGTERM);
}

bool ChildGroup::recorded() const {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.group_record.has_value();
}

void ChildGroup::record_members(std::vector<ProcessId> members) {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto it = find_registered(s, id_);
  if (it == s.groups.end() || it->tree.seen == members) return;
  it->tree.seen = std::move(members);
  record_groups(s);
}

ChildGroup::~ChildGroup() {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto it = find_registered(s, id_);
  if (it != s.groups.end()) s.groups.erase(it);
  record_groups(s);
}

void record_child_groups(std::optional<fs::path> file) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.group_record = std::move(file);
  record_groups(s);
}

}  // namespace vorb::base
