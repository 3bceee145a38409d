#include "vorb-base/held_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "vorb-base/fs.h"
#include "vorb-base/test_dir.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool starts_with_run(std::string_view name) { return name.starts_with("run-"); }

// Held directories stay whatever id their names carry; one without a lock file (made by a run
// that holds none) stays while the owner its name carries runs, and no longer than a minute
// unchanged, whatever the name says (pid 1, of another namespace, stays alive for good).
TEST(HeldDir, OnlyDirectoriesThatNoLiveRunHoldsAreRemoved) {
  TestDir dir;
  const std::string dead = std::to_string(gone_pid());
  const std::string alive = std::to_string(::getpid());
  const std::string unheld_dead = "run-unheld.vorb-" + dead;
  const std::string unheld_alive = "run-unheld.vorb-" + alive;
  for (const std::string& name :
       {std::string("run-held.vorb-") + dead, "run-released.vorb-" + alive, unheld_dead,
        unheld_alive, std::string("run-unowned"), std::string("other")}) {
    fs::create_directories(dir / name / "src");
  }
  dir.write("run-file", "not a directory");
  const timespec minutes_ago[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  for (const std::string& old : {std::string("run-old.vorb-1"), "run-old.vorb-" + alive}) {
    fs::create_directories(dir / old);
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / old).c_str(), minutes_ago, 0), 0);
  }
  std::optional<DirHold> held = DirHold::take(dir / ("run-held.vorb-" + dead));
  ASSERT_TRUE(held);
  // Taken and let go again: a dead run's, though a live process has the id its name carries.
  EXPECT_TRUE(DirHold::take(dir / ("run-released.vorb-" + alive)));
  remove_unheld_dirs(dir.path(), starts_with_run);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"other", "run-file", "run-held.vorb-" + dead, unheld_alive,
                                      "run-unowned"}));
  held.reset();
  remove_unheld_dirs(dir.path(), starts_with_run);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"other", "run-file", unheld_alive, "run-unowned"}));
}

// A directory another process holds, or one removed before its lock was taken, is not this
// process's to hold: the caller makes another.
TEST(HeldDir, TakeFailsForADirectoryHeldElsewhereOrGone) {
  TestDir dir;
  fs::create_directories(dir / "run-a");
  std::optional<DirHold> first = DirHold::take(dir / "run-a");
  ASSERT_TRUE(first);
  EXPECT_FALSE(DirHold::take(dir / "run-a"));
  EXPECT_FALSE(DirHold::take(dir / "run-gone"));
}

// The group of a dead run's renderer: a launcher (the leader) whose child ignores SIGTERM and
// outlives it. `alive` gets the read end of a pipe that only the group's processes hold open, so
// that it reads the end once all of them are gone.
pid_t start_group(int& alive) {
  int ready[2], held[2];
  if (::pipe(ready) != 0 || ::pipe(held) != 0) return -1;
  pid_t leader = ::fork();
  if (leader == 0) {
    ::setpgid(0, 0);
    ::close(held[0]);
    if (::fork() == 0) {
      ::signal(SIGTERM, SIG_IGN);
      char byte = 1;
      [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
      while (true) ::pause();
    }
    while (true) ::pause();
  }
  ::setpgid(leader, leader);
  ::close(held[1]);
  char byte;
  [[maybe_unused]] ssize_t n = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  alive = held[0];
  return leader;
}

// Whether every process that holds the other end of `alive` has ended.
bool all_ended(int alive) {
  char byte;
  return ::read(alive, &byte, 1) == 0;
}

TEST(HeldDir, RecordedGroupsOutlivingTheirRunAreEnded) {
  TestDir dir;
  int alive = -1;
  const pid_t leader = start_group(alive);
  ASSERT_GT(leader, 0);
  write_group_record(dir / "groups", {Descendants{.group = leader}});
  // The launcher dies with the run (as the death signal makes it); its child goes on.
  ::kill(leader, SIGKILL);
  ::waitpid(leader, nullptr, 0);
  end_recorded_groups(dir / "groups");
  EXPECT_TRUE(all_ended(alive));
  ::close(alive);
}

// A record whose leader is now another process (its id reused), or that was written in another
// pid namespace, ends nothing.
TEST(HeldDir, GroupsThatAreNotTheRecordedOnesAreLeftAlone) {
  TestDir dir;
  int alive = -1;
  const pid_t leader = start_group(alive);
  ASSERT_GT(leader, 0);
  write_group_record(dir / "groups", {Descendants{.group = leader}});
  const std::string record = read_file(dir / "groups");
  const size_t line = record.find('\n');
  const std::string ns = record.substr(0, line);
  std::string start = record.substr(record.find(' ', line) + 1);
  start.pop_back();  // the line feed
  const std::string group = std::to_string(leader);
  write_file(dir / "reused",
             ns + "\n" + group + " " + std::to_string(std::stoull(start) + 1) + "\n");
  write_file(dir / "elsewhere", "pid:[1]\n" + group + " " + start + "\n");
  end_recorded_groups(dir / "reused");
  end_recorded_groups(dir / "elsewhere");
  end_recorded_groups(dir / "missing");
  EXPECT_EQ(::kill(leader, 0), 0);
  ::kill(-leader, SIGKILL);
  ::waitpid(leader, nullptr, 0);
  EXPECT_TRUE(all_ended(alive));
  ::close(alive);
}

// A process the run saw in a child's tree is ended with all it started since, in whatever session,
// when it still runs with the recorded start time; one whose id now names another is left alone.
TEST(HeldDir, RecordedProcessesAndWhatTheyStartedAreEnded) {
  TestDir dir;
  int held[2], ready[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t daemon = ::fork();
  if (daemon == 0) {
    ::close(held[0]);
    ::close(ready[0]);
    ::setsid();
    if (::fork() == 0) ::setsid();  // its own child leaves its session too
    ::close(ready[1]);              // by both: once both did, the child runs in its session
    while (true) ::pause();
  }
  ::close(held[1]);
  ::close(ready[1]);
  char byte;
  while (::read(ready[0], &byte, 1) > 0) {
  }
  ::close(ready[0]);
  ASSERT_GT(daemon, 0);
  const auto st = proc_stat(daemon);
  ASSERT_TRUE(st);
  write_group_record(dir / "other", {Descendants{.seen = {{daemon, st->start + 1}}}});
  end_recorded_groups(dir / "other");
  EXPECT_EQ(::kill(daemon, 0), 0);
  write_group_record(dir / "seen", {Descendants{.seen = {{daemon, st->start}}}});
  end_recorded_groups(dir / "seen");
  ::waitpid(daemon, nullptr, 0);
  EXPECT_TRUE(all_ended(held[0]));
  ::close(held[0]);
}

}  // namespace
}  // namespace vorb::base
