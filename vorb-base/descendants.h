#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding and ending every process a child started, also those that left its process group
// (setsid, setpgid, a double fork), cleared their environment or ignore SIGTERM. This process
// adopts the orphans among them (a child subreaper), so while it runs each of them is a child of
// its own, of a process of the tree, or of an orphan it adopted: the tree is followed by parent
// links, which no process can clear. Each such child and all it starts also carry a mark in their
// environment, a variable whose random value names that one child, and the processes found while
// the child runs can be recorded (interrupt.h), so that a later run finds them when this one was
// killed outright. Where the system lets this user make a control group under its own (a cgroup v2
// delegated to it), each child is also started in a group of its own, which holds all it starts
// whatever they do; where it does not, nothing fails and the rest still finds them.

namespace vorb::base {

// The environment variable that carries the mark.
inline constexpr std::string_view kDescendantMarkVariable = "VORB_DESCENDANT_MARK";

// One process, told apart from a later one that got the same id by its start time.
struct ProcessId {
  pid_t pid = 0;
  unsigned long long start = 0;  // clock ticks after boot
  bool operator==(const ProcessId&) const = default;
};

// What identifies one child's tree of processes: its process group, its mark, the start of its
// root (orphans this process adopted that started since then and are none of its other children's
// are the tree's), and processes seen in it before (those still running with the same start are
// the tree's, with all they started).
struct Descendants {
  pid_t group = 0;
  std::string mark{};            // empty: none
  unsigned long long since = 0;  // 0: adopted orphans are not looked at
  std::vector<ProcessId> seen{};
  std::string cgroup{};  // the tree's control group folder; empty: none
};

// A control group of its own for the tree marked `mark` (new_descendant_mark), made under this
// process's own when the system lets it move a child there: its folder, or empty. Never throws.
std::string make_tree_cgroup(const std::string& mark);
// Whether `path` names a control group folder that make_tree_cgroup makes (its name and place),
// so that a record read back names nothing else.
bool is_tree_cgroup(const std::string& path);
// Removes the tree's control group folder once nothing runs in it; errors are ignored.
void release_tree_cgroup(const Descendants& tree);

// A fresh mark: 32 random hexadecimal digits. Throws ChainedError when the system has no
// randomness to give.
std::string new_descendant_mark();

// Makes this process the reaper of orphaned descendants (PR_SET_CHILD_SUBREAPER), so that a
// grandchild whose parent ends is adopted by this process instead of init. Idempotent; failures
// are ignored (the mark still finds them).
void adopt_orphans();

// The processes visible in this pid namespace that belong to `tree`: the members of its control
// group, its group's members, every
// process of this user whose environment holds its mark, the orphans this process adopted that
// started since the tree's root (not counting children it started itself through the process
// runner nor what its detached children started, see detached_session), the processes of `seen`
// that still run, and every process that any of these started, followed by parent links whatever
// its group, session or environment. Ended ones waiting to be reaped do not count.
std::vector<ProcessId> find_descendants(const Descendants& tree);

// The processes of `tree` that left its group, found as find_descendants finds them except by the
// mark (which a later run looks for itself): what a run records of a running tree, cheaply.
std::vector<ProcessId> find_escaped_descendants(const Descendants& tree);

// How long a process killed with SIGKILL is waited for, at most, to end: one stuck for longer (on
// a file system that does not answer) is left.
inline constexpr std::chrono::seconds kKilledLimit{60};

// Ends `tree`: SIGTERM to each of its processes, then, for those still running after `grace`,
// SIGKILL, repeated until none is found (a process forking meanwhile is found again) or a few
// seconds passed, and returns once every process it killed has ended (up to kKilledLimit for
// one that the kernel cannot end sooner). Each process is signalled through a pidfd taken before it
// was judged, so an id that was reused meanwhile is never signalled. Then reaps the adopted
// orphans that ended (reap_adopted). With a zero grace only SIGKILL is sent.
void end_descendants(const Descendants& tree, std::chrono::milliseconds grace);

// Reaps the children of this process that have ended and that it did not start through the
// process runner (process.h): adopted orphans, which would otherwise stay as zombies.
void reap_adopted();

// The process runner's record of the children it started and has not reaped, which reap_adopted
// leaves alone. A StartingChild is held from before a child is started until it is noted, so that
// reap_adopted cannot take a child that has not been noted yet.
class StartingChild {
 public:
  StartingChild();
  ~StartingChild();
  StartingChild(const StartingChild&) = delete;
  StartingChild& operator=(const StartingChild&) = delete;
  // Notes `pid` as a child the runner reaps itself.
  void started(pid_t pid);
};
// Forgets `pid` once the runner has reaped it.
void child_reaped(pid_t pid);
// Notes the session `sid` of a child started detached (spawn_detached): what it leaves behind is
// none of any tree's, even when this process adopts it.
void detached_session(pid_t sid);

// A few fields of /proc/<pid>/stat.
struct ProcStat {
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  unsigned long long start = 0;  // clock ticks after boot
};
// The fields for process `pid`; none when it is gone.
std::optional<ProcStat> proc_stat(pid_t pid);
// The ids of the processes visible in /proc.
std::vector<pid_t> list_processes();

}  // namespace vorb::base
