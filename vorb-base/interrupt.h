#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vorb-base/descendants.h"
#include "vorb-base/error.h"

// Orderly ending on SIGINT and SIGTERM.
//
// install_interrupt_handling() blocks both signals in every thread and starts a watcher thread that
// waits for them. When one arrives the watcher:
//   1. records it (interrupted() turns true, interrupt_signal() names it) and makes
//      interrupt_wake_fd() readable, so that poll loops wake up;
//   2. sends SIGTERM to every registered child process group (children started with
//      ProcessGroup::kNew are registered while they run), so that a blocking wait for a child ends;
//   3. gives the program a grace period to notice, unwind and call exit_interrupted() itself;
//   4. when it has not done so by then, sends SIGKILL to the registered groups and ends the process
//      as exit_interrupted() does.
// Code in long loops calls throw_if_interrupted(); the program's entry calls exit_interrupted()
// when interrupted() is true, whatever the command returned or threw.

namespace vorb::base {

// Thrown by throw_if_interrupted(). A ChainedError, so that code adding context passes it on; code
// that swallows errors does no harm, as every later check throws again.
class Interrupted : public ChainedError {
 public:
  Interrupted() : ChainedError("interrupted") {}
};

// Installs the handling described above. Call it before any other thread starts: a thread started
// earlier does not have the signals blocked and could be handed one.
// `report` prints the one line that tells the user the program was interrupted; it is called once,
// right before the process ends, from whichever thread ends it. `grace` is the time the program
// has to end by itself. A second call only replaces the report and the grace period.
void install_interrupt_handling(std::function<void(int signal)> report,
                                std::chrono::milliseconds grace = std::chrono::seconds(5));

// Whether SIGINT or SIGTERM has arrived since installation.
bool interrupted();

// The signal that arrived (SIGINT or SIGTERM), or 0.
int interrupt_signal();

// Throws Interrupted when interrupted() or work_cancelled() is true.
void throw_if_interrupted();

// A descriptor that becomes readable (and stays so) once a signal has arrived; -1 before
// installation.
int interrupt_wake_fd();

// Removes every registered cleanup path (as remove_all, errors ignored), calls the report and ends
// the process with status 128 + the signal; once the work is done (declare_work_done), with status
// 0 and without the report. Only one thread ever runs it; a second caller blocks. Requires
// interrupted().
[[noreturn]] void exit_interrupted();

// Declares the program's work done: an interrupt from now on, or one that arrived during the
// DeferExit this is called in, no longer makes it a failure. exit_interrupted() still stops the
// child groups and removes the cleanup paths, but ends the process with status 0 and no report.
// Call it inside a DeferExit, right after the step that completes the work (a build's pair put in
// place), so that no interrupt can fall between that step and this call.
void declare_work_done();

// Ends the process at once with `status`, for a second stop signal that must not wait for a
// clean-up: every registered child process group gets SIGKILL, and the registered cleanup paths
// are left as they are for a later run to remove.
[[noreturn]] void abandon_work(int status);

// Registers a file or directory to be removed by exit_interrupted() for as long as the object
// lives. The object does not remove anything itself when it goes away.
class CleanupPath {
 public:
  explicit CleanupPath(std::filesystem::path path);
  ~CleanupPath();
  CleanupPath(const CleanupPath&) = delete;
  CleanupPath& operator=(const CleanupPath&) = delete;

 private:
  std::filesystem::path path_;
};

// While an object lives, an interrupt cannot end the process: exit_interrupted() waits until it is
// gone. For a few quick steps that must happen together or not at all (putting a build and its
// package in place); signals are already held by the watcher thread, so this is the only way an
// interrupt could come between them. Deferrals nest.
class DeferExit {
 public:
  DeferExit();
  ~DeferExit();
  DeferExit(const DeferExit&) = delete;
  DeferExit& operator=(const DeferExit&) = delete;
};

// Makes running work stop as an interrupt does, without ending the process, for a program that
// handles a stop signal its own way (the preview stops serving and ends normally): from now on
// throw_if_interrupted() throws, and every registered child process group gets SIGTERM, now and
// whenever one registers later. interrupted() stays false.
void cancel_work();

// Whether cancel_work() was called.
bool work_cancelled();

// Registers the tree of a child (descendants.h) to be stopped on an interrupt for as long as the
// object lives. Made before the child starts, when only the tree's mark and control group are
// known, so that the record (record_child_groups) names the tree before anything of it runs: a run
// killed outright at any moment after the start leaves what the child started to be found by the
// next. started() adds the child's process group once it exists; when the interrupt has already
// arrived, the group is stopped at once. When the process ends on an interrupt, every process of
// the tree is killed too, also those that left the group (end_descendants). While
// record_child_groups names a file, the registered trees, their groups, marks and the members they
// were last seen with (record_members) are recorded there. Used by the process runner; other code
// seldom needs it.
class ChildGroup {
 public:
  explicit ChildGroup(Descendants tree);
  ~ChildGroup();
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  // Notes the started child: `tree` is the registered tree with its group (the child's pid) and
  // the child's start time filled in.
  void started(Descendants tree);
  // Whether record_child_groups names a file, so that record_members is worth calling.
  bool recorded() const;
  // Records `members` as the processes of the tree now that left its group
  // (find_escaped_descendants); rewrites the record only when they changed.
  void record_members(std::vector<ProcessId> members);

 private:
  std::uint64_t id_;
};

// From now on records the registered child groups in `file` (write_group_record, held_dir.h) each
// time one starts or ends, so that a later run can end those that outlive this process (a SIGKILL
// ends it before it can stop them); none stops the recording.
void record_child_groups(std::optional<std::filesystem::path> file);

}  // namespace vorb::base
