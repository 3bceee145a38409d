#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding and ending every process a child started, also those that left its process group
// (setsid, setpgid, a double fork) and those that ignore SIGTERM. Each such child and all it starts
// carry a mark in their environment, a variable whose random value names that one child; this
// process adopts the orphans among them (a child subreaper), so they never escape to init while it
// runs, and a later run can still find them by the mark when this one was killed outright.

namespace vorb::base {

// The environment variable that carries the mark.
inline constexpr std::string_view kDescendantMarkVariable = "VORB_DESCENDANT_MARK";

// What identifies one child's tree of processes: its process group and its mark.
struct Descendants {
  pid_t group = 0;
  std::string mark;  // empty: none
};

// A fresh mark: 32 random hexadecimal digits. Throws ChainedError when the system has no
// randomness to give.
std::string new_descendant_mark();

// Makes this process the reaper of orphaned descendants (PR_SET_CHILD_SUBREAPER), so that a
// grandchild whose parent ends is adopted by this process instead of init. Idempotent; failures
// are ignored (the mark still finds them).
void adopt_orphans();

// The processes visible in this pid namespace that belong to `tree`: its group's members and
// every process of this user whose environment holds its mark. Ended ones waiting to be reaped
// do not count.
std::vector<pid_t> find_descendants(const Descendants& tree);

// Ends `tree`: SIGTERM to each of its processes, then, for those still running after `grace`,
// SIGKILL, repeated until none is found (a process forking meanwhile is found again) or a few
// seconds passed. Each process is signalled through a pidfd taken before it was judged, so an id
// that was reused meanwhile is never signalled. Then reaps the adopted orphans that ended
// (reap_adopted). With a zero grace only SIGKILL is sent.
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

// A few fields of /proc/<pid>/stat.
struct ProcStat {
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  unsigned long long start = 0;  // clock ticks after boot
};
// The fields for process `pid`; none when it is gone.
std::optional<ProcStat> proc_stat(pid_t pid);
// The ids of the processes visible in /proc.
std::vector<pid_t> list_processes();

}  // namespace vorb::base
