#include "vorb-base/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "vorb-base/process.h"
#include "vorb-base/test_dir.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case runs in a child process of its own (a death test), since the handling changes the
// whole process; the parent then looks at what the child left.
class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.path() / "work";
    fs::create_directories(work_ / "sub");
    std::ofstream(work_ / "sub" / "file") << "x";
  }

  static void install(std::chrono::milliseconds grace) {
    install_interrupt_handling([](int sig) { std::fprintf(stderr, "stopped by signal %d\n", sig); },
                               grace);
  }

  TestDir dir_;
  fs::path work_;
};

TEST_F(InterruptTest, ProgramThatChecksEndsItselfAndRemovesRegisteredPaths) {
  EXPECT_EXIT(
      {
        install(60s);
        CleanupPath cleanup(work_);
        ::kill(::getpid(), SIGTERM);
        pollfd wake = {};
        wake.fd = interrupt_wake_fd();
        wake.events = POLLIN;
        if (::poll(&wake, 1, 10000) == 1) std::fprintf(stderr, "woken\n");
        while (true) {
          try {
            throw_if_interrupted();
          } catch (const Interrupted& e) {
            std::fprintf(stderr, "caught %s\n", e.display().c_str());
            exit_interrupted();
          }
          ::usleep(1000);
        }
      },
      ::testing::ExitedWithCode(128 + SIGTERM),
      "woken\ncaught interrupted\nstopped by signal 15\n");
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(InterruptTest, ProgramThatNeverChecksIsEndedAfterTheGracePeriod) {
  EXPECT_EXIT(
      {
        install(100ms);
        CleanupPath cleanup(work_);
        ::kill(::getpid(), SIGINT);
        while (true) ::pause();
      },
      ::testing::ExitedWithCode(128 + SIGINT), "^stopped by signal 2\n$");
  EXPECT_FALSE(fs::exists(work_));
}

// The grace period runs out while a DeferExit lives: the process ends only once it is gone, so
// the steps inside it all happen.
TEST_F(InterruptTest, GracePeriodEndingInsideDeferExitWaitsForIt) {
  EXPECT_EXIT(
      {
        install(10ms);
        CleanupPath cleanup(work_);
        {
          DeferExit defer;
          ::kill(::getpid(), SIGINT);
          ::usleep(300000);  // far past the grace period
          std::fprintf(stderr, "steps done\n");
        }
        while (true) ::pause();
      },
      ::testing::ExitedWithCode(128 + SIGINT), "^steps done\nstopped by signal 2\n$");
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(InterruptTest, PathNoLongerRegisteredIsKept) {
  EXPECT_EXIT(
      {
        install(60s);
        { CleanupPath cleanup(work_); }
        ::kill(::getpid(), SIGTERM);
        while (!interrupted()) ::usleep(1000);
        exit_interrupted();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "stopped by signal 15");
  EXPECT_TRUE(fs::exists(work_ / "sub" / "file"));
}

// The child signals its parent and then waits; the interrupt stops the child's whole group, so the
// wait ends long before the grace period would.
TEST_F(InterruptTest, ChildInItsOwnGroupIsStopped) {
  EXPECT_EXIT(
      {
        install(60s);
        CapturedOutput out = run_capture(ProcessCommand("/bin/sh")
                                             .arg("-c")
                                             .arg("sleep 30 & kill -TERM $PPID; wait")
                                             .process_group(ProcessGroup::kNew));
        std::fprintf(stderr, "child ended by signal %d\n", out.status.signal.value_or(0));
        exit_interrupted();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "child ended by signal 15\nstopped by signal 15");
}

TEST(InterruptIdleTest, NothingHappensWithoutASignal) {
  EXPECT_FALSE(interrupted());
  EXPECT_EQ(interrupt_signal(), 0);
  EXPECT_NO_THROW(throw_if_interrupted());
}

}  // namespace
}  // namespace vorb::base
