#include "vorb-base/staged_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vorb-base/fs.h"
#include "vorb-base/owned_path.h"
#include "vorb-base/test_dir.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

bool any_dir(const fs::path&) { return true; }
bool no_dir(const fs::path&) { return false; }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StagedDir, CommitPutsTheNewDirectoryInPlaceWholeAndLeavesNothingBeside) {
  TestDir dir;
  const fs::path target = dir.path() / "out/build";
  {
    StagedDir first(target);  // no old directory, missing parent
    EXPECT_EQ(first.path(), dir.path() / "out" / owned_name(".build"));
    write_file(first.path() / "a", "1");
    first.commit();
  }
  {
    StagedDir second(target);
    write_file(second.path() / "b", "2");
    EXPECT_EQ(names_in(target), std::vector<std::string>{"a"});  // untouched until the commit
    second.commit();
  }
  EXPECT_EQ(names_in(target), std::vector<std::string>{"b"});
  EXPECT_EQ(names_in(dir.path() / "out"), std::vector<std::string>{"build"});
}

TEST(StagedDir, WithoutCommitTheOldDirectoryStaysAndTheNewOneGoes) {
  TestDir dir;
  const fs::path target = dir.path() / "build";
  dir.write("build/old", "x");
  {
    StagedDir staged(target);
    write_file(staged.path() / "half", "y");
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"build"});
  EXPECT_EQ(names_in(target), std::vector<std::string>{"old"});
}

TEST(StagedDir, CommitWithPutsTheFileAndThenTheDirectoryInPlace) {
  TestDir dir;
  const fs::path target = dir.path() / "build", package = dir.path() / "build.tar.zst";
  dir.write("build/old", "1");
  dir.write("build.tar.zst", "old package");
  {
    StagedDir staged(target);
    write_file(staged.path() / "new", "2");
    const fs::path file = owned_sibling(package);
    write_file(file, "new package");
    staged.commit_with(file, package, any_dir);
  }
  EXPECT_EQ(names_in(target), std::vector<std::string>{"new"});
  EXPECT_EQ(read_file(package), "new package");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"build", "build.tar.zst"}));
}

TEST(StagedDir, CommitWithoutAPreviousBuildOrPackage) {
  TestDir dir;
  const fs::path target = dir.path() / "out/build", package = dir.path() / "out/build.tar.zst";
  StagedDir staged(target);
  write_file(staged.path() / "new", "2");
  write_file(owned_sibling(package), "p");
  staged.commit_with(owned_sibling(package), package, any_dir);
  EXPECT_EQ(names_in(dir.path() / "out"), (std::vector<std::string>{"build", "build.tar.zst"}));
}

// A commit that cannot go through changes nothing: the previous package stays, no record is left.
TEST(StagedDir, FailedCommitWithLeavesThePreviousPair) {
  TestDir dir;
  const fs::path target = dir.path() / "build", package = dir.path() / "build.tar.zst";
  dir.write("build.tar.zst", "old package");
  StagedDir staged(target);
  const fs::path file = owned_sibling(package);
  write_file(file, "new package");
  fs::remove(staged.path());  // the staged directory is gone
  EXPECT_THROW(staged.commit_with(file, package, any_dir), ChainedError);
  EXPECT_EQ(read_file(package), "old package");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(
      names_in(dir.path()),
      (std::vector<std::string>{owned_sibling(package).filename().string(), "build.tar.zst"}));
}

// An interrupt that came before the commit point stops the commit: both previous ones stay. The
// handling changes the whole process, so the case runs in a child (a death test).
TEST(StagedDir, InterruptBeforeCommitWithKeepsThePreviousPair) {
  TestDir dir;
  const fs::path target = dir.path() / "build", package = dir.path() / "build.tar.zst";
  dir.write("build/old", "1");
  dir.write("build.tar.zst", "old package");
  EXPECT_EXIT(
      {
        install_interrupt_handling([](int) {}, std::chrono::seconds(60));
        StagedDir staged(target);
        const fs::path file = owned_sibling(package);
        write_file(file, "new package");
        ::kill(::getpid(), SIGINT);
        while (!interrupted()) ::usleep(1000);
        try {
          staged.commit_with(file, package, any_dir);
        } catch (const Interrupted&) {
          std::fprintf(stderr, "stopped before the commit point\n");
        }
        fs::remove(file);
        exit_interrupted();
      },
      ::testing::ExitedWithCode(128 + SIGINT), "stopped before the commit point");
  EXPECT_EQ(read_file(package), "old package");
  EXPECT_EQ(names_in(target), std::vector<std::string>{"old"});
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"build", "build.tar.zst"}));
}

// A file written into the directory in place after the caller last judged it: the directory that
// stepped aside fails the check, so both go back and nothing of the user's is lost.
TEST(StagedDir, CommitWithPutsBothBackWhenTheDisplacedDirectoryIsRefused) {
  TestDir dir;
  const fs::path target = dir.path() / "build", package = dir.path() / "build.tar.zst";
  dir.write("build/old", "1");
  dir.write("build/mine.txt", "the user's");
  dir.write("build.tar.zst", "old package");
  {
    StagedDir staged(target);
    write_file(staged.path() / "new", "2");
    const fs::path file = owned_sibling(package);
    write_file(file, "new package");
    std::vector<fs::path> judged;
    EXPECT_THROW(staged.commit_with(file, package,
                                    [&](const fs::path& d) {
                                      judged.push_back(d);
                                      return !fs::exists(d / "mine.txt");
                                    }),
                 TargetRefused);
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(judged[0], staged.path());  // judged after it stepped aside
    fs::remove(file);
  }
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"mine.txt", "old"}));
  EXPECT_EQ(read_file(package), "old package");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"build", "build.tar.zst"}));
}

// What a build killed at each point of commit_with leaves, and what the next run makes of it: the
// folder and the package in place always come from one build afterwards, and nothing is left
// beside them. A run killed while it was putting both back (its folder refused) is taken back
// too: the folder in place then fails the check, and the previous package returns.
TEST(TidyStaged, FinishesOrDropsWhatAKilledCommitLeft) {
  enum class KilledAt { BeforeTheFile, BetweenTheRenames, AfterTheDirectory, PuttingBack };
  for (KilledAt at : {KilledAt::BeforeTheFile, KilledAt::BetweenTheRenames,
                      KilledAt::AfterTheDirectory, KilledAt::PuttingBack}) {
    SCOPED_TRACE(static_cast<int>(at));
    TestDir dir;
    const fs::path target = dir.path() / "build", package = dir.path() / "build.tar.zst";
    // Whatever id it carries: under the output lock every leftover is a dead run's, even one
    // named after a live process (a reused id, or one of another pid namespace).
    const std::string owner = std::to_string(::getppid());
    const fs::path staged = dir.path() / (".build.vorb-" + owner);
    const fs::path temp = dir.path() / (".build.tar.zst.vorb-" + owner);
    dir.write("build/page", "old");
    if (at == KilledAt::PuttingBack) dir.write("build/mine.txt", "the user's");
    dir.write("build.tar.zst", "old");
    dir.write(staged.filename() / "page", "new");
    dir.write(temp.filename(), "new");
    dir.write(".build.tar.zst.old.vorb-" + owner, "old");
    struct stat d, f;
    ASSERT_EQ(::lstat(staged.c_str(), &d), 0);
    ASSERT_EQ(::lstat(temp.c_str(), &f), 0);
    dir.write(".build.commit.vorb-" + owner,
              std::to_string(d.st_dev) + " " + std::to_string(d.st_ino) + " " +
                  std::to_string(f.st_dev) + " " + std::to_string(f.st_ino) + "\n");
    if (at != KilledAt::BeforeTheFile) fs::rename(temp, package);
    if (at == KilledAt::AfterTheDirectory) {
      fs::rename(target, dir.path() / "x");
      fs::rename(staged, target);
      fs::rename(dir.path() / "x", staged);
    }
    tidy_staged(target, package, [](const fs::path& d) { return !fs::exists(d / "mine.txt"); });
    const std::string want =
        at == KilledAt::BeforeTheFile || at == KilledAt::PuttingBack ? "old" : "new";
    EXPECT_EQ(read_file(target / "page"), want);
    EXPECT_EQ(read_file(package), want);
    EXPECT_EQ(fs::exists(target / "mine.txt"), at == KilledAt::PuttingBack);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"build", "build.tar.zst"}));
  }
}

// Every owned leftover beside the pair goes, whatever process id it carries; other names stay.
TEST(TidyStaged, RemovesEveryLeftoverWhateverItsProcessId) {
  TestDir dir;
  const fs::path target = dir.path() / "build";
  const std::string alive = std::to_string(::getppid()), dead = std::to_string(gone_pid());
  for (const std::string& name :
       {".build.commit.vorb-" + alive, ".build.tar.zst.vorb-" + alive, ".build.commit.vorb-" + dead,
        ".build.tar.zst.old.vorb-" + dead, ".other.vorb-" + dead, std::string(".build.lock")}) {
    dir.write(name, "1 2 3 4\n");
  }
  fs::create_directories(dir.path() / (".build.vorb-" + alive) / "pages");
  fs::create_directories(dir.path() / (".build.old.vorb-" + dead));
  tidy_staged(target, dir.path() / "build.tar.zst", no_dir);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".build.lock", ".other.vorb-" + dead}));
}

}  // namespace
}  // namespace vorb::base
