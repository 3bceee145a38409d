#include "vorb-base/process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "vorb-base/descendants.h"
#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/test_dir.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

ProcessCommand sh(std::string script) {
  return std::move(ProcessCommand("/bin/sh").arg("-c").arg(std::move(script)));
}

TEST(RunCapture, CapturesBothStreamsAndTheExitCode) {
  auto out = run_capture(sh("printf 'out\\n'; printf 'err' >&2; exit 3"));
  EXPECT_EQ(out.stdout_data, "out\n");
  EXPECT_EQ(out.stderr_data, "err");
  EXPECT_EQ(out.status.code, 3);
  EXPECT_EQ(out.status.signal, std::nullopt);
  EXPECT_FALSE(out.status.success());
  EXPECT_TRUE(run_capture(sh("true")).status.success());
}

TEST(RunCapture, DrainsLargeOutputsOnBothStreamsWithoutDeadlock) {
  // Each stream is far larger than a pipe buffer; a runner that read one stream to its end before
  // the other would wait forever in one of the two orders.
  for (const char* script :
       {"head -c 3000000 /dev/zero | tr '\\0' o; head -c 2000000 /dev/zero | tr '\\0' e >&2",
        "head -c 2000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o"}) {
    auto out = run_capture(sh(script));
    EXPECT_EQ(out.stdout_data, std::string(3000000, 'o')) << script;
    EXPECT_EQ(out.stderr_data, std::string(2000000, 'e')) << script;
    EXPECT_TRUE(out.status.success());
  }
}

TEST(RunCapture, FeedsStandardInput) {
  std::string big(3000000, 'x');
  big += "end";
  auto out = run_capture(sh("wc -c; cat >&2").stdin_data(big));
  EXPECT_EQ(out.stdout_data, "3000003\n");
  EXPECT_EQ(out.stderr_data.size(), 0u);  // wc read everything, cat saw the end of input

  auto binary = run_capture(ProcessCommand("cat").stdin_data(std::string("a\0b", 3)));
  EXPECT_EQ(binary.stdout_data, std::string("a\0b", 3));

  // A child that never reads its input neither blocks nor kills us.
  auto ignoring = run_capture(sh("exit 0").stdin_data(std::string(5000000, 'y')));
  EXPECT_TRUE(ignoring.status.success());
  // Without data, standard input is the null device.
  EXPECT_EQ(run_capture(ProcessCommand("cat")).stdout_data, "");
}

TEST(RunCapture, ReportsSignals) {
  auto out = run_capture(sh("kill -TERM $$"));
  EXPECT_EQ(out.status.code, std::nullopt);
  EXPECT_EQ(out.status.signal, SIGTERM);
  EXPECT_FALSE(out.status.success());
}

TEST(RunCapture, ChildGetsDefaultSignalHandlingEvenWhenWeIgnoreSignals) {
  auto old = ::signal(SIGPIPE, SIG_IGN);
  auto killed = run_capture(sh("kill -PIPE $$; echo survived"));
  auto ignored = run_capture(sh("grep SigIgn /proc/$$/status"));
  ::signal(SIGPIPE, old);
  EXPECT_EQ(killed.status.signal, SIGPIPE);
  EXPECT_EQ(killed.stdout_data, "");
  // The SigIgn line is a hexadecimal mask with bit n-1 set for ignored signal n.
  ASSERT_EQ(ignored.stdout_data.rfind("SigIgn:\t", 0), 0u);
  const unsigned long long mask = std::stoull(ignored.stdout_data.substr(8), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(RunCapture, ArgumentsAreNeverInterpretedByAShell) {
  auto out = run_capture(
      ProcessCommand("printf").arg("[%s]").args({"$HOME", "a b", "'q'", "; rm -rf /", "", "*"}));
  EXPECT_EQ(out.stdout_data, "[$HOME][a b]['q'][; rm -rf /][][*]");
  EXPECT_EQ(run_capture(sh("echo \"$0\"")).stdout_data, "/bin/sh\n");
}

TEST(RunCapture, Environment) {
  ::setenv("VORB_PROCESS_TEST_A", "parent", 1);
  ::setenv("VORB_PROCESS_TEST_B", "parent", 1);
  auto inherited = run_capture(sh("echo \"$VORB_PROCESS_TEST_A/${VORB_PROCESS_TEST_B-unset}/$NEW\"")
                                   .env("NEW", "new value")
                                   .env_remove("VORB_PROCESS_TEST_B")
                                   .env("VORB_PROCESS_TEST_A", "first")
                                   .env("VORB_PROCESS_TEST_A", "second"));
  EXPECT_EQ(inherited.stdout_data, "second/unset/new value\n");

  auto exact = run_capture(ProcessCommand("/usr/bin/env").env_clear().env("ONLY", "1"));
  EXPECT_EQ(exact.stdout_data, "ONLY=1\n");
  ::unsetenv("VORB_PROCESS_TEST_A");
  ::unsetenv("VORB_PROCESS_TEST_B");
}

// A withheld variable never reaches a child, however it is started, unless the command sets it.
TEST(RunCapture, WithheldVariablesAreNotInherited) {
  ::setenv("VORB_PROCESS_TEST_SECRET", "s3cret", 1);
  withhold_from_children({"VORB_PROCESS_TEST_SECRET"});
  const std::string script = "echo \"${VORB_PROCESS_TEST_SECRET-unset}\"";
  EXPECT_EQ(run_capture(sh(script)).stdout_data, "unset\n");
  EXPECT_EQ(
      run_streaming(sh(script), [](std::string_view) { return LineAction::kContinue; }).stdout_data,
      "unset\n");
  EXPECT_EQ(run_capture(sh(script).env("VORB_PROCESS_TEST_SECRET", "given")).stdout_data,
            "given\n");
  withhold_from_children({});
  EXPECT_EQ(run_capture(sh(script)).stdout_data, "s3cret\n");
  ::unsetenv("VORB_PROCESS_TEST_SECRET");
}

TEST(RunCapture, WorkingDirectory) {
  const fs::path dir = fs::canonical(fs::temp_directory_path());
  auto out = run_capture(ProcessCommand("pwd").current_dir(dir));
  EXPECT_EQ(out.stdout_data, dir.string() + "\n");
}

TEST(RunCapture, ProgramLookupUsesTheChildsPath) {
  const fs::path dir = fs::temp_directory_path() / ("vorb-proc-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::FILE* f = std::fopen((dir / "vorb-hello").c_str(), "w");
    std::fputs("#!/bin/sh\necho hello \"$@\"\n", f);
    std::fclose(f);
  }
  fs::permissions(dir / "vorb-hello", fs::perms::owner_all);
  auto out = run_capture(
      ProcessCommand("vorb-hello").arg("there").env("PATH", dir.string() + ":/usr/bin:/bin"));
  EXPECT_EQ(out.stdout_data, "hello there\n");
  EXPECT_THROW(run_capture(ProcessCommand("vorb-hello")), SpawnError);
  fs::remove_all(dir);
}

class SpawnTest : public ::testing::TestWithParam<ProcessGroup> {};
INSTANTIATE_TEST_SUITE_P(BothWaysOfStarting, SpawnTest,
                         ::testing::Values(ProcessGroup::kSame, ProcessGroup::kNew));

TEST_P(SpawnTest, FailuresAreToldApart) {
  const auto kind_of = [](ProcessCommand command) -> std::optional<SpawnError::Kind> {
    try {
      run_capture(command.process_group(GetParam()));
    } catch (const SpawnError& e) {
      return e.kind();
    }
    return std::nullopt;
  };
  try {
    run_capture(ProcessCommand("/nonexistent/vorb-no-such-program").process_group(GetParam()));
    FAIL() << "no error";
  } catch (const SpawnError& e) {
    EXPECT_TRUE(e.is_not_found());
    EXPECT_EQ(e.error_number(), ENOENT);
    EXPECT_EQ(e.display(), "No such file or directory");
  }
  EXPECT_EQ(kind_of(ProcessCommand("vorb-no-such-program-anywhere")), SpawnError::Kind::kNotFound);
  EXPECT_EQ(kind_of(ProcessCommand("")), SpawnError::Kind::kNotFound);
  EXPECT_EQ(kind_of(ProcessCommand("/bin/sh").current_dir("/nonexistent-dir")),
            SpawnError::Kind::kWorkingDir);
  EXPECT_EQ(kind_of(ProcessCommand("/etc/passwd")), SpawnError::Kind::kOther);  // not executable
  EXPECT_EQ(kind_of(ProcessCommand("/tmp")), SpawnError::Kind::kOther);
  // With context added by the caller, as a ChainedError.
  try {
    run_capture(ProcessCommand("/nonexistent/quarto"));
  } catch (ChainedError& e) {
    e.context("running /nonexistent/quarto");
    EXPECT_EQ(e.display(), "running /nonexistent/quarto: No such file or directory");
  }
}

// The child of a group of its own leads it, starts with default signal handling and nothing
// blocked (whatever this process ignores or blocks), and gets its streams and directory.
TEST(GroupLeader, StartsCleanInAGroupOfItsOwn) {
  TestDir dir("leader");
  auto old = ::signal(SIGPIPE, SIG_IGN);
  sigset_t term, saved;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &saved);
  auto out =
      // The shell's own masks are read by a builtin: while the shell forks a command it blocks
      // every signal for a moment, which that command could see.
      run_capture(sh("while read -r k v; do case $k in SigBlk:|SigIgn:) echo \"$k $v\";; esac;"
                     " done </proc/$$/status; cut -d' ' -f1,5 /proc/$$/stat;"
                     " pwd; cat; echo err >&2; exit 3")
                      .current_dir(dir.path())
                      .stdin_data("in\n")
                      .process_group(ProcessGroup::kNew));
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::signal(SIGPIPE, old);
  EXPECT_EQ(out.status.code, 3);
  std::istringstream lines(out.stdout_data);
  std::string pid, pgid, blocked, ignored, cwd, in;
  lines >> blocked >> blocked >> ignored >> ignored >> pid >> pgid >> cwd >> in;
  EXPECT_EQ(pid, pgid);
  EXPECT_EQ(blocked, "0000000000000000");
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(fs::path(cwd), fs::canonical(dir.path()));
  EXPECT_EQ(in, "in");
  EXPECT_EQ(out.stderr_data, "err\n");
}

// A group leader does not outlive this process, even one killed with SIGKILL.
TEST(GroupLeader, GetsSIGTERMWhenThisProcessIsKilled) {
  TestDir dir("orphan");
  const fs::path pid_file = dir / "pid";
  pid_t parent = ::fork();
  if (parent == 0) {
    run_capture(sh("echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 30")
                    .arg(pid_file.string())
                    .process_group(ProcessGroup::kNew));
    ::_exit(0);
  }
  for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(pid_file));
  pid_t child = 0;
  std::ifstream(pid_file) >> child;
  ASSERT_GT(child, 0);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  // Gone, or ended and waiting for whoever adopted it to reap it.
  auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z";
  };
  for (int i = 0; i < 300 && !gone(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone());
  if (!gone()) ::kill(child, SIGKILL);
}

TEST(RunStreaming, HandsOverStderrLinesAndCollectsStdout) {
  std::vector<std::string> lines;
  auto out = run_streaming(
      sh("printf 'one\\r\\ntwo\\n\\nthree\\r\\r\\n' >&2; echo data; printf 'last\\r' >&2; exit 4"),
      [&](std::string_view line) {
        lines.emplace_back(line);
        return LineAction::kContinue;
      });
  // A "\r" goes with the line end only before a "\n": the unterminated last line keeps its own.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three\r", "last\r"}));
  EXPECT_EQ(out.stdout_data, "data\n");
  EXPECT_EQ(out.status.code, 4);
}

TEST(RunStreaming, LinesArriveWhileTheChildRuns) {
  // The child waits for a file that the callback creates on the first line.
  const fs::path flag = fs::temp_directory_path() / ("vorb-flag-" + std::to_string(::getpid()));
  fs::remove(flag);
  std::vector<std::string> lines;
  auto out = run_streaming(
      sh("echo first >&2; i=0; while [ ! -e '" + flag.string() +
         "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; echo \"waited $i\" >&2"),
      [&](std::string_view line) {
        if (lines.empty()) std::fclose(std::fopen(flag.c_str(), "w"));
        lines.emplace_back(line);
        return LineAction::kContinue;
      });
  fs::remove(flag);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1], "waited 500");
}

TEST(RunStreaming, KeepsDrainingAfterTheCallerStops) {
  // 4 MB of stderr after the stop: a runner that stopped reading would leave the child blocked
  // on a full pipe (or killed by SIGPIPE once the pipe closed), and no "done" would reach stdout.
  int calls = 0;
  auto out =
      run_streaming(sh("echo stop >&2; head -c 4000000 /dev/zero | tr '\\0' 'x' >&2; echo >&2; "
                       "head -c 1000000 /dev/zero; echo done"),
                    [&](std::string_view) {
                      ++calls;
                      return LineAction::kStop;
                    });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(out.status.success());
  EXPECT_EQ(out.stdout_data.size(), 1000005u);
  EXPECT_EQ(out.stdout_data.substr(1000000), "done\n");
}

TEST(RunStreaming, CallbackExceptionIsRethrownAfterTheChildEnds) {
  const fs::path marker = fs::temp_directory_path() / ("vorb-marker-" + std::to_string(::getpid()));
  fs::remove(marker);
  EXPECT_THROW(run_streaming(sh("echo boom >&2; head -c 2000000 /dev/zero >&2; touch '" +
                                marker.string() + "'"),
                             [](std::string_view) -> LineAction { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_TRUE(fs::exists(marker));  // the child ran to its end
  fs::remove(marker);
}

TEST(RunStreaming, FeedsStandardInputAndReportsSignals) {
  std::vector<std::string> lines;
  auto out =
      run_streaming(sh("cat >&2; kill -KILL $$").stdin_data("a\nb"), [&](std::string_view l) {
        lines.emplace_back(l);
        return LineAction::kContinue;
      });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(out.status.signal, SIGKILL);
  EXPECT_THROW(run_streaming(ProcessCommand("/nonexistent/x"),
                             [](std::string_view) { return LineAction::kContinue; }),
               SpawnError);
}

TEST(SpawnDetached, StartsWithoutWaiting) {
  const fs::path marker =
      fs::temp_directory_path() / ("vorb-detached-" + std::to_string(::getpid()));
  fs::remove(marker);
  const fs::path go = marker.string() + ".go";
  fs::remove(go);
  // The child goes on only once told to (or after 60 s): a spawn that waited for it would return
  // with the marker made.
  spawn_detached(sh("for i in $(seq 6000); do [ -e \"$0\" ] && break; sleep 0.01; done; "
                    "echo noise; echo noise >&2; touch \"$1\"")
                     .arg(go.string())
                     .arg(marker.string()));
  EXPECT_FALSE(fs::exists(marker));
  write_file(go, "");
  for (int i = 0; i < 3000 && !fs::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(marker));
  fs::remove(marker);
  fs::remove(go);
  EXPECT_THROW(spawn_detached(ProcessCommand("/nonexistent/xdg-open")), SpawnError);
}

TEST(RunInherit, FeedsStandardInputExactlyAndReturnsTheExitCode) {
  TestDir dir("inherit");
  const auto got = dir / "got";
  auto status =
      run_inherit(std::move(sh("cat > \"$0\"; exit 4").arg(got.string()).stdin_data("secret")));
  EXPECT_EQ(status.code, 4);
  std::ifstream in(got, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
  EXPECT_THROW(run_inherit(ProcessCommand("/nonexistent/program")), SpawnError);
}

// Whether process `pid` has ended (gone, or ended and waiting to be reaped).
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  return !(stat >> id >> name >> state) || state == "Z";
}

// A group leader's tree ends with it: a descendant that left the group for a session of its own
// through a double fork, ignores SIGTERM and holds both outputs open neither holds the caller nor
// outlives the call, whichever way the output is read. A process outside the tree, even one of the
// same user that was started the same way, is left alone.
TEST(GroupLeader, ItsWholeTreeEndsWithItAndHoldsNothingOpen) {
  TestDir dir("tree");
  // Two ways out of the tree: one that keeps its environment (and so the tree's mark) and both
  // outputs, and a daemon that clears its environment, leaves the working directory and sends its
  // outputs to the null device: only the parent links still lead to it.
  const std::string hold =
      "( setsid sh -c 'trap \"\" TERM; echo $$ >\"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 300' "
      "\"$0\" & ); while [ ! -s \"$0\" ]; do sleep 0.01; done; echo started";
  const std::string daemon =
      "( setsid env -i /bin/sh -c 'cd /; trap \"\" TERM; echo $$ >\"$0.tmp\"; mv \"$0.tmp\" "
      "\"$0\"; exec sleep 300' \"$0\" </dev/null >/dev/null 2>&1 & ); "
      "while [ ! -s \"$0\" ]; do sleep 0.01; done; echo started";
  // The bystander: a child of this process in a session of its own that ignores SIGTERM.
  const pid_t bystander = ::fork();
  if (bystander == 0) {
    ::setsid();
    ::signal(SIGTERM, SIG_IGN);
    while (true) ::pause();
  }
  ASSERT_GT(bystander, 0);
  // A tree holds the orphans this process adopted that started in or after its root's clock tick:
  // the trees start a tick after the bystander, which is no orphan of theirs.
  const auto born = proc_stat(bystander);
  ASSERT_TRUE(born);
  auto ticks_now = [] {
    double seconds = 0;
    std::ifstream("/proc/uptime") >> seconds;
    return static_cast<unsigned long long>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));
  };
  while (ticks_now() <= born->start) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  for (const auto& [escape, streaming] : {std::pair{hold, false}, std::pair{hold, true},
                                          std::pair{daemon, false}, std::pair{daemon, true}}) {
    const fs::path pid_file =
        dir / ((streaming ? "streamed-" : "captured-") + std::to_string(escape == daemon));
    ProcessCommand command = sh(escape).arg(pid_file.string()).process_group(ProcessGroup::kNew);
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    if (streaming) {
      out = run_streaming(command, [](std::string_view) {
              return LineAction::kContinue;
            }).stdout_data;
    } else {
      out = run_capture(command).stdout_data;
    }
    EXPECT_EQ(out, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    pid_t escaper = 0;
    std::ifstream(pid_file) >> escaper;
    ASSERT_GT(escaper, 0);
    EXPECT_TRUE(has_ended(escaper)) << pid_file;
  }
  EXPECT_FALSE(has_ended(bystander));
  ::kill(bystander, SIGKILL);
  ::waitpid(bystander, nullptr, 0);
}

// What a detached child leaves behind is none of a tree's, even when it is orphaned while a tree
// runs and this process adopts it: a tree that ends leaves it alone.
TEST(GroupLeader, WhatADetachedChildLeftIsNotItsTree) {
  TestDir dir("detached");
  const fs::path go = dir / "go", left = dir / "left";
  // The tree's root starts first and ends only once the detached child's orphan runs.
  std::thread tree([&] {
    run_capture(sh("echo go >\"$0\"; for i in $(seq 1000); do [ -s \"$1\" ] && break; sleep 0.01; "
                   "done; sleep 0.3")
                    .arg(go.string())
                    .arg(left.string())
                    .process_group(ProcessGroup::kNew));
  });
  while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  spawn_detached(
      sh("( sleep 300 & echo $! >\"$0.tmp\"; mv \"$0.tmp\" \"$0\" )").arg(left.string()));
  tree.join();
  pid_t orphan = 0;
  std::ifstream(left) >> orphan;
  ASSERT_GT(orphan, 0);
  EXPECT_FALSE(has_ended(orphan));
  ::kill(orphan, SIGKILL);
  for (int i = 0; i < 200 && !has_ended(orphan); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reap_adopted();
}

// Where this user may make control groups under its own (a delegated cgroup v2), a tree runs in
// one of its own, which ends with it; elsewhere nothing of this is tried.
TEST(GroupLeader, RunsInAControlGroupOfItsOwnWhereOneCanBeMade) {
  const std::string probe = make_tree_cgroup(new_descendant_mark());
  if (probe.empty()) GTEST_SKIP() << "no control group can be made here";
  release_tree_cgroup(Descendants{.cgroup = probe});
  TestDir dir("cgroup");
  const fs::path pid_file = dir / "daemon";
  const std::string out =
      run_capture(sh("( setsid env -i /bin/sh -c 'echo $$ >\"$0.tmp\"; mv \"$0.tmp\" \"$0\"; "
                     "exec sleep 300' \"$0\" 0<&- >/dev/null 2>&1 & ); "
                     "while [ ! -s \"$0\" ]; do sleep 0.01; done; cat /proc/self/cgroup")
                      .arg(pid_file.string())
                      .process_group(ProcessGroup::kNew))
          .stdout_data;
  const size_t name = out.find("/vorb-");
  ASSERT_NE(name, std::string::npos) << out;
  pid_t daemon = 0;
  std::ifstream(pid_file) >> daemon;
  ASSERT_GT(daemon, 0);
  EXPECT_TRUE(has_ended(daemon));
  // The group's folder went with the tree.
  EXPECT_FALSE(fs::exists(probe.substr(0, probe.rfind('/')) + out.substr(name, 38)));
}

// The text of the record of child groups (interrupt.h) at the moment the process runner forks a
// child, while `watched_record` names that record: the moment before anything of the child runs.
std::atomic<const fs::path*> watched_record{nullptr};
std::optional<std::string> record_at_fork;
void note_record_at_fork() {
  if (const fs::path* record = watched_record.load()) record_at_fork = read_file(*record);
}

// A group leader's tree is on record before the child exists, so that a run killed right after
// the start leaves the next one its mark to find the tree by; once it has ended, the record lets
// go of it.
TEST(GroupLeader, IsRecordedBeforeItExists) {
  static const int installed = ::pthread_atfork(note_record_at_fork, nullptr, nullptr);
  ASSERT_EQ(installed, 0);
  TestDir dir("record");
  const fs::path record = dir / "groups";
  record_child_groups(record);
  watched_record = &record;
  const std::string mark =
      run_capture(sh("echo \"$VORB_DESCENDANT_MARK\"").process_group(ProcessGroup::kNew))
          .stdout_data.substr(0, 32);
  watched_record = nullptr;
  const std::string after = read_file(record);
  record_child_groups(std::nullopt);
  ASSERT_TRUE(record_at_fork.has_value()) << "the child was not forked";
  EXPECT_NE(record_at_fork->find(mark), std::string::npos) << *record_at_fork;
  EXPECT_EQ(after.find(mark), std::string::npos) << after;
}

// A group leader and all it starts carry a mark of their own; other children carry the caller's.
TEST(GroupLeader, CarriesAMarkOfItsOwn) {
  const std::string show = "echo \"${VORB_DESCENDANT_MARK-}\"";
  const std::string first = run_capture(sh(show).process_group(ProcessGroup::kNew)).stdout_data;
  const std::string second = run_capture(sh(show).process_group(ProcessGroup::kNew)).stdout_data;
  EXPECT_EQ(first.size(), 33u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_NE(first, second);
  EXPECT_EQ(run_capture(sh(show).env("VORB_DESCENDANT_MARK", "x")).stdout_data, "x\n");
}

}  // namespace
}  // namespace vorb::base
