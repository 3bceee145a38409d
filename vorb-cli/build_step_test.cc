#include "vorb-cli/build_step.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorb-base/file_lock.h"
#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

struct SinkCase {
  bool verbose;
  std::string line;
  std::string printed;  // what reaches standard error, without colour
};

class QuartoMessageSinkTest : public ::testing::TestWithParam<SinkCase> {};

TEST_P(QuartoMessageSinkTest, PrintsTrimmedIndentedOrDrops) {
  // Captured standard error is no console, so the line comes without colour.
  ::testing::internal::CaptureStderr();
  quarto_message_sink(GetParam().verbose, GetParam().line);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, QuartoMessageSinkTest,
    ::testing::Values(
        SinkCase{false, "[ 3/10] chapters/02-methods.qmd", "  [ 3/10] chapters/02-methods.qmd\n"},
        SinkCase{false, "Output created: index.html", ""},
        SinkCase{false, "[WARNING] Could not fetch resource",
                 "  [WARNING] Could not fetch resource\n"},
        SinkCase{false, "[1/3]", ""}, SinkCase{false, " \t[1/3] a.qmd  ", "  [1/3] a.qmd\n"},
        SinkCase{false, "\u3000[1/3] a.qmd\u00a0", "  [1/3] a.qmd\n"},
        SinkCase{false, "x [1/3] a.qmd", ""},
        SinkCase{true, "  Output created: index.html ", "  Output created: index.html\n"},
        SinkCase{true, "[1/3]", "  [1/3]\n"}, SinkCase{true, " \t ", ""},
        SinkCase{false, "\u2003", ""}, SinkCase{true, "", ""}));

TEST(WorkDir, IsAFreshHiddenDirectoryNamedByItsOwnerAndRemovedWithItsContents) {
  base::TestDir temp;
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  const std::string dead = std::to_string(base::gone_pid());
  const std::string alive = std::to_string(::getppid());
  // Left by killed runs (whatever id they carry when their lock is free: one of a live process,
  // reused or of another pid namespace), held by a live run (whatever id it carries), made by a
  // run that holds no lock (kept while the id its name carries runs), or not work directories.
  const std::vector<std::pair<std::string, bool>> others = {
      {".tmpAbC123.vorb-" + dead, false},     {"vorb-preview-AbC123.vorb-" + dead, false},
      {".tmpLoCkD0.vorb-" + alive, false},    {".tmpHeLd00.vorb-" + dead, true},
      {".tmpAbC123.vorb-" + alive, true},     {".tmpAbC12.vorb-" + dead, true},
      {".tmpAbC12_.vorb-" + dead, true},      {"other.vorb-" + dead, true},
      {".tmpAbC123.vorb-" + dead + "x", true}};
  for (const auto& [name, stays] : others)
    std::filesystem::create_directories(temp.path() / name / "src");
  ASSERT_TRUE(base::DirHold::take(temp.path() / (".tmpLoCkD0.vorb-" + alive)));
  auto held = base::DirHold::take(temp.path() / (".tmpHeLd00.vorb-" + dead));
  ASSERT_TRUE(held);
  std::filesystem::path path;
  {
    WorkDir work;
    path = work.path();
    std::string name = path.filename().string();
    const std::string owner = ".vorb-" + std::to_string(::getpid());
    ASSERT_EQ(name.size(), 10u + owner.size()) << name;
    EXPECT_EQ(name.substr(0, 4), ".tmp");
    for (char c : name.substr(4, 6))
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_EQ(name.substr(10), owner);
    EXPECT_EQ(path.parent_path(), temp.path());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::create_directories(path / "src" / "deep");
    WorkDir other;
    EXPECT_NE(other.path(), path);
  }
  ::unsetenv("TMPDIR");
  EXPECT_FALSE(std::filesystem::exists(path));
  for (const auto& [name, stays] : others) {
    EXPECT_EQ(std::filesystem::exists(temp.path() / name), stays) << name;
  }
}

// A ".vorb" link is followed only while it stays inside the project; one that leads out (or
// nowhere) is refused before anything is written through it.
TEST(ProjectLockTest, RefusesAVorbLinkThatLeadsOutOfTheProject) {
  base::TestDir dir("lock-link");
  const std::filesystem::path project = dir.path() / "p";
  std::filesystem::create_directories(project / "inside");
  struct Case {
    const char* target;
    const char* refusal;  // how the link leads, or none when it is followed
  };
  const Case cases[] = {{"..", "out of the project"}, {"/", "out of the project"},
                        {"missing", "nowhere"},       {"../elsewhere/missing", "nowhere"},
                        {".vorb", "nowhere"},         {"inside", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::filesystem::remove(project / ".vorb");
    std::filesystem::create_directory_symlink(c.target, project / ".vorb");
    if (c.refusal != nullptr) {
      try {
        ProjectLock lock(project);
        ADD_FAILURE() << "the link was followed";
      } catch (const base::ChainedError& e) {
        EXPECT_EQ(e.display(), (project / ".vorb").string() + " is a symbolic link that leads " +
                                   c.refusal + "; vorb keeps its builds there, so remove the link");
      }
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "lock"));
    } else {
      ProjectLock lock(project);
      EXPECT_TRUE(std::filesystem::exists(project / "inside" / "lock"));
    }
  }
}

// A patient lock (a preview build) says once that it waits, then waits for as long as the other
// command holds the lock, and takes it when that one lets go.
TEST(ProjectLockTest, APatientLockWaitsUntilTheHolderLetsGo) {
  base::TestDir dir("lock-wait");
  std::filesystem::create_directories(dir.path() / ".vorb");
  std::optional<base::FileLock> other(std::in_place, dir.path() / ".vorb/lock",
                                      std::chrono::milliseconds(0));
  std::vector<std::string> said;
  std::thread holder;
  ProjectLock lock(dir.path(), [&](const std::string& held) {
    said.push_back(held);
    holder = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      other.reset();
    });
  });
  holder.join();
  EXPECT_EQ(said, std::vector<std::string>{"another vorb command is building this project (pid " +
                                           std::to_string(::getpid()) + ")"});
  EXPECT_FALSE(other.has_value());
}

}  // namespace
}  // namespace vorb::cli
