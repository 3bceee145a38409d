#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "vorb-base/descendants.h"

// Directories that a running process marks as its own with a lock, so that another process can
// tell a dead run's directory from a live one's whatever their process ids say (ids repeat across
// pid namespaces and are reused), and can end what the dead run's children left running before it
// removes the directory.

namespace vorb::base {

// The lock of a directory this process made: an flock on the file "lock" inside it, held for as
// long as the object lives (the kernel lets go when the process ends in any way; children do not
// inherit it).
class DirHold {
 public:
  // The file in a held directory that records its run's child process groups.
  static constexpr std::string_view kGroupRecord = "groups";

  // Takes the lock of `dir`, a directory this process has just created. None when the directory
  // was removed or taken meanwhile (remove_unheld_dirs can take a fresh directory for a dead
  // run's between its creation and its lock): the caller makes another. Throws ChainedError with
  // the system's text.
  static std::optional<DirHold> take(const std::filesystem::path& dir);

  ~DirHold();
  DirHold(DirHold&& other) noexcept;
  DirHold& operator=(DirHold&& other) noexcept;
  DirHold(const DirHold&) = delete;
  DirHold& operator=(const DirHold&) = delete;

 private:
  explicit DirHold(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Removes each entry of `parent` whose name passes `wanted`, that is a directory of this user, and
// whose lock no live process holds (DirHold). A directory without a lock file was made by a run
// that holds none (an older version of this program, or one in the instant before its lock): it
// goes when its name carries an owner (parse_owned_name) and no process of that id runs in this
// pid namespace, or, whatever its name, when it has not changed for a minute. Before a directory
// goes, the process groups its run recorded there (record_child_groups) are ended with SIGKILL
// when they still run in this pid namespace, and the processes carrying its marks wherever they
// run (end_recorded_groups). Errors are ignored.
void remove_unheld_dirs(const std::filesystem::path& parent,
                        const std::function<bool(std::string_view name)>& wanted);

// Writes the record of this process's running child process groups (`groups`, their leaders'
// ids, their marks and the processes last seen in their trees) to `file`, through a temporary
// sibling: the pid namespace, then each group with its leader's start time and its mark, so that a
// later run can end a group that outlived this process, and every process that carries its mark,
// and never one that merely got the same id. Errors are ignored.
void write_group_record(const std::filesystem::path& file, const std::vector<Descendants>& groups);

// Ends, with SIGKILL, each group in the record `file` (write_group_record) that still runs in this
// pid namespace and is still the recorded one: its leader alive with the recorded start time, or,
// with the leader gone, only members that started after it; and every process that carries a
// recorded mark, wherever it runs now, and every recorded process still running with its
// recorded start time, with all it started since, and every process of a recorded control group,
// whose folder then goes (end_descendants). Returns once they are gone (up to kKilledLimit for
// one that the kernel cannot end sooner). Ends no group by id for a record of another pid
// namespace; does nothing for a record that cannot be read.
void end_recorded_groups(const std::filesystem::path& file);

}  // namespace vorb::base
