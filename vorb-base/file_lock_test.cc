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

using std::chrono::milliseconds;

TEST(FileLock, ASecondHolderWaitsThenLearnsWhoHoldsIt) {
  TestDir dir;
  const auto path = dir / "lock";
  std::optional<FileLock> first(std::in_place, path, milliseconds(0));
  EXPECT_EQ(read_file(path), std::to_string(::getpid()) + "\n");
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

// The holder's id is never written into another name of a file, nor into a FIFO or a device.
TEST(FileLock, RefusesAFileThatIsNotItsOwn) {
  TestDir dir;
  write_file(dir / "victim", "keep");
  ASSERT_EQ(::link((dir / "victim").c_str(), (dir / "linked").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"linked", "fifo"})
    EXPECT_THROW(FileLock(dir / name, milliseconds(0)), ChainedError) << name;
  EXPECT_EQ(read_file(dir / "victim"), "keep");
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

TEST(FileLock, AHolderIdThatCannotBeReadIsNone) {
  TestDir dir;
  dir.write("lock", "not a pid");
  FileLock first(dir / "lock", milliseconds(0));
  dir.write("lock", "");
  try {
    FileLock second(dir / "lock", milliseconds(0));
    FAIL() << "locked twice";
  } catch (const LockHeld& held) {
    EXPECT_EQ(held.holder(), std::nullopt);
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

}  // namespace
}  // namespace vorb::base
