#include "vorb-base/staged_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vorb-base/fs.h"
#include "vorb-base/owned_path.h"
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

TEST(StagedDir, RemovesWhatProcessesThatAreGoneLeftBeside) {
  TestDir dir;
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string gone = std::to_string(dead), alive = std::to_string(::getppid());
  for (const std::string name : {".build.vorb-" + gone, ".build.old.vorb-" + gone,
                                 ".build.vorb-" + alive, ".other.vorb-" + gone}) {
    fs::create_directories(dir.path() / name / "pages");
  }
  StagedDir staged(dir.path() / "build");
  std::vector<std::string> left = {".build.vorb-" + alive, owned_name(".build"),
                                   ".other.vorb-" + gone};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(dir.path()), left);
}

}  // namespace
}  // namespace vorb::base
