#include "vorb-base/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "vorb-base/fs.h"
#include "vorb-base/test_dir.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

using std::chrono::milliseconds;

TEST(FileLock, ASecondHolderWaitsThenLearnsWhoHoldsIt) {
  TestDir dir;
  const auto path = dir / "lock";
  std::optional<FileLock> first(std::in_place, path, milliseconds(0));
  EXPECT_EQ(read_file(path), std::to_string(::getpid()) + " " +
                                 fs::read_symlink("/proc/self/ns/pid").string() + "\n");
  const auto start = std::chrono::steady_clock::now();
  try {
    FileLock second(path, milliseconds(200));
    FAIL() << "locked twice";
  } catch (const LockHeld& held) {
    EXPECT_EQ(held.holder(), ::getpid());
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
  }
  first.reset();
  FileLock third(path, milliseconds(0));  // free again once the holder let go
}

// A lock made private is its owner's alone, also when the file was there with a wider mode; the
// lock tells the mode it took away, so the caller can say so.
TEST(FileLock, APrivateLockIsItsOwnersAlone) {
  TestDir dir;
  auto mode_of = [](const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  };
  {
    FileLock lock(dir / "new", milliseconds(0), 0600);
    EXPECT_EQ(lock.tightened_from(), std::nullopt);
  }
  EXPECT_EQ(mode_of(dir / "new"), 0600u);
  write_file(dir / "wide", "");
  ::chmod((dir / "wide").c_str(), 0666);
  {
    FileLock lock(dir / "wide", milliseconds(0), 0600);
    EXPECT_EQ(lock.tightened_from(), mode_t{0666});
  }
  EXPECT_EQ(mode_of(dir / "wide"), 0600u);
  FileLock again(dir / "wide", milliseconds(0), 0600);
  EXPECT_EQ(again.tightened_from(), std::nullopt);
}

TEST(FileLock, AWaitWithoutLimitLastsUntilTheHolderLetsGo) {
  TestDir dir;
  std::optional<FileLock> first(std::in_place, dir / "lock", milliseconds(0));
  const auto start = std::chrono::steady_clock::now();
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(300));
    first.reset();
  });
  FileLock second(dir / "lock", FileLock::kNoLimit);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
  holder.join();
}

// The holder is named as the kernel's table of locks shows it here, whatever the file says (an id
// of another pid namespace, or nothing an id can be read from).
TEST(FileLock, TheHolderIsNamedAsThisNamespaceSeesIt) {
  TestDir dir;
  FileLock first(dir / "lock", milliseconds(0));
  for (const char* text : {"1 pid:[1]\n", "not a pid", ""}) {
    dir.write("lock", text);
    try {
      FileLock second(dir / "lock", milliseconds(0));
      FAIL() << "locked twice";
    } catch (const LockHeld& held) {
      EXPECT_EQ(held.holder(), ::getpid()) << text;
      EXPECT_FALSE(held.in_other_pid_namespace()) << text;
    }
  }
}

TEST(FileLock, AFileThatCannotBeMadeIsTheSystemsError) {
  TestDir dir;
  try {
    FileLock lock(dir / "missing/lock", milliseconds(0));
    FAIL();
  } catch (const ChainedError& e) {
    EXPECT_EQ(e.display(), "No such file or directory");
  }
}

// A name that leads to another file is never locked, so its holder's id is never written into
// someone else's file; the file keeps its bytes.
TEST(FileLock, ANameThatLeadsToAnotherFileIsRefusedAndTheFileKept) {
  TestDir dir;
  dir.write("users-notes", "keep me\n");
  ASSERT_EQ(::link((dir / "users-notes").c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(::symlink("users-notes", (dir / "soft").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"hard",
       "it has 2 names (hard links); vorb does not write a lock through a file that another name "
       "shares: remove it"},
      {"soft", "it is a symbolic link; vorb does not lock through one"},
      {"fifo", "it is not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      FileLock lock(dir / c.name, milliseconds(0));
      ADD_FAILURE() << c.name << " was locked";
    } catch (const ChainedError& e) {
      EXPECT_EQ(e.display(), c.message) << c.name;
    }
  }
  EXPECT_EQ(read_file(dir / "users-notes"), "keep me\n");
}

}  // namespace
}  // namespace vorb::base
