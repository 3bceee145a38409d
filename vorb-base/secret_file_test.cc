#include "vorb-base/secret_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/owned_path.h"
#include "vorb-base/test_dir.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

// An edit that appends `line`.
SecretEdit append(std::string line) {
  return [line](const std::optional<std::string>& current) {
    return std::optional<std::string>(current.value_or("") + line);
  };
}

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ChainedError& e) {
    return e.display();
  }
  return "no error";
}

// What is not a regular file is refused without being opened: a FIFO without a writer would
// block a reader for ever.
TEST(ReadRegularFile, RefusesOtherNodesAtOnce) {
  TestDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "dir");
  fs::create_symlink("fifo", dir / "link");
  auto refused = std::async(std::launch::async,
                            [&] { return message_of([&] { read_regular_file(dir / "fifo"); }); });
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(refused.get(), (dir / "fifo").string() + " is a FIFO, not a regular file");
  EXPECT_EQ(message_of([&] { read_regular_file(dir / "dir"); }),
            (dir / "dir").string() + " is a directory, not a regular file");
  EXPECT_EQ(message_of([&] { read_regular_file(dir / "link"); }),
            (dir / "link").string() + " is a symbolic link, not a regular file");
  EXPECT_EQ(message_of([&] { read_regular_file("/dev/null"); }),
            "/dev/null is a character device, not a regular file");
  EXPECT_FALSE(read_regular_file(dir / "none"));
  write_file(dir / "file", "x");
  EXPECT_EQ(read_regular_file(dir / "file")->bytes, "x");
}

TEST(RewriteSecretFile, NewFilesAreTheOwnersAloneAndOldOnesAreTightened) {
  TestDir dir;
  const fs::path path = dir / "netrc";
  SecretRewrite made = rewrite_secret_file(path, append("a\n"));
  EXPECT_TRUE(made.written);
  EXPECT_FALSE(made.tightened_from);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ::chmod(path.c_str(), 0644);
  SecretRewrite tightened = rewrite_secret_file(path, append("b\n"));
  EXPECT_EQ(tightened.tightened_from, mode_t{0644});
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(path), "a\nb\n");
  EXPECT_FALSE(rewrite_secret_file(path, [](auto&) { return std::nullopt; }).written);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A change someone else makes between vorb's read and its rename comes out of the exchange and
// gets vorb's change put into it: neither is lost.
TEST(RewriteSecretFile, AChangeMadeMeanwhileIsKept) {
  TestDir dir;
  const fs::path path = dir / "netrc";
  write_file(path, "user\n");
  int calls = 0;
  rewrite_secret_file(path, [&](const std::optional<std::string>& current) {
    if (++calls == 1) write_file(path, *current + "edit\n");
    return std::optional<std::string>(*current + "vorb\n");
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_file(path), "user\nedit\nvorb\n");

  // A file made meanwhile where there was none is not replaced either.
  const fs::path fresh = dir / "fresh";
  calls = 0;
  rewrite_secret_file(fresh, [&](const std::optional<std::string>& current) {
    if (++calls == 1) write_file(fresh, "theirs\n");
    return std::optional<std::string>(current.value_or("") + "vorb\n");
  });
  EXPECT_EQ(read_file(fresh), "theirs\nvorb\n");

  // A text from the other writer that the edit refuses goes back as it was, and the refusal
  // stands.
  write_file(path, "user\n");
  calls = 0;
  EXPECT_EQ(message_of([&] {
              rewrite_secret_file(path, [&](const std::optional<std::string>& current) {
                if (++calls == 1) write_file(path, "unreadable\n");
                if (*current == "unreadable\n") throw ChainedError("refused");
                return std::optional<std::string>(*current + "vorb\n");
              });
            }),
            "refused");
  EXPECT_EQ(read_file(path), "unreadable\n");
  EXPECT_FALSE(fs::exists(owned_sibling(path)));

  // A writer that never stops: vorb stops, and the other version is where the message says.
  std::string message = message_of([&] {
    rewrite_secret_file(
        path,
        [&](const std::optional<std::string>& current) {
          write_file(path, "again " + std::to_string(calls++) + "\n");
          return std::optional<std::string>(current.value_or("") + "vorb\n");
        },
        3);
  });
  EXPECT_EQ(message, path.string() +
                         " kept changing while vorb wrote it; the other version is in " +
                         owned_sibling(path).string() + "-kept");
  // Kept under a name that no clean-up of temporaries takes.
  remove_stale_secret_temporaries(path);
  EXPECT_TRUE(fs::exists(owned_sibling(path).string() + "-kept"));
}

// Opens `path` for appending and returns a thread that, once the file at `path` is another one
// (vorb swapped it), runs `then` with the descriptor, which it closes afterwards.
std::thread after_the_swap(const fs::path& path, std::function<void(int fd)> then) {
  struct stat before {};
  EXPECT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return std::thread([=] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat now {};
    while (::stat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    then(fd);
    ::close(fd);
  });
}

// A program that opened the file before vorb swapped it out and appends to it in place writes into
// the file that came out of the exchange: vorb waits until it closes the file and carries its line
// over. Should that file be removed meanwhile, vorb puts back what it read and stops.
TEST(RewriteSecretFile, WhatLandsInTheFileSwappedOutIsCarriedOverOrPutBack) {
  TestDir dir;
  const fs::path path = dir / "netrc";
  write_file(path, "user\n");
  std::thread appender =
      after_the_swap(path, [](int fd) { EXPECT_EQ(::write(fd, "appended\n", 9), 9); });
  rewrite_secret_file(path, append("vorb\n"));
  appender.join();
  EXPECT_EQ(read_file(path), "user\nappended\nvorb\n");

  write_file(path, "user\n");
  std::thread remover = after_the_swap(path, [&](int) { ::unlink(owned_sibling(path).c_str()); });
  const std::string message = message_of([&] { rewrite_secret_file(path, append("vorb\n")); });
  remover.join();
  EXPECT_EQ(message, "the file vorb swapped out of " + path.string() +
                         " was removed by another program; vorb put back the text it had read "
                         "and changed nothing");
  EXPECT_EQ(read_file(path), "user\n");
  EXPECT_FALSE(fs::exists(owned_sibling(path)));
}

TEST(RewriteSecretFile, RefusesWhatWouldLoseANameOrANode) {
  TestDir dir;
  write_file(dir / "netrc", "k\n");
  ASSERT_EQ(::link((dir / "netrc").c_str(), (dir / "other").c_str()), 0);
  EXPECT_EQ(message_of([&] { rewrite_secret_file(dir / "netrc", append("x")); }),
            (dir / "netrc").string() +
                " has 2 hard links; writing it would change only this one of its names");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(message_of([&] { rewrite_secret_file(dir / "fifo", append("x")); }),
            (dir / "fifo").string() + " is a FIFO, not a regular file");
  EXPECT_EQ(read_file(dir / "other"), "k\n");
}

// Only the temporaries of vorb's writers of that file go: a killed run's at once, an older
// version's once they are a minute old.
// Sets or clears the inode flags `flags` of `path`; false where the file system or the user can't.
bool set_inode_flags(const fs::path& path, int flags, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int now = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
  now = on ? now | flags : now & ~flags;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

// What the exchange of a rewrite would be refused is refused beforehand, touching nothing: a file
// the system keeps as it is, a folder that takes no new file. A plain file and a folder still to be
// made pass.
TEST(CheckRewritable, RefusesWhatTheExchangeCouldNotReplace) {
  TestDir dir("rewritable");
  write_file(dir / "plain", "x");
  EXPECT_EQ(message_of([&] { check_rewritable(dir / "plain"); }), "no error");
  EXPECT_EQ(message_of([&] { check_rewritable(dir / "missing" / "file"); }), "no error");
  EXPECT_EQ(message_of([&] { check_rewritable(dir / "new"); }), "no error");
  int tried = 0;
  for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
    write_file(dir / "fixed", "x");
    if (!set_inode_flags(dir / "fixed", flag, true)) continue;
    ++tried;
    EXPECT_EQ(message_of([&] { check_rewritable(dir / "fixed"); }), "Operation not permitted");
    set_inode_flags(dir / "fixed", flag, false);
  }
  if (set_inode_flags(dir.path(), FS_IMMUTABLE_FL, true)) {
    ++tried;
    EXPECT_EQ(message_of([&] { check_rewritable(dir / "plain"); }), "Operation not permitted");
    set_inode_flags(dir.path(), FS_IMMUTABLE_FL, false);
  }
  EXPECT_EQ(read_file(dir / "plain"), "x");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
      << "no probe left";
  if (tried == 0) GTEST_SKIP() << "inode flags can't be set here";
}

TEST(RemoveStaleSecretTemporaries, RemovesOnlyTheFilesOwnTemporaries) {
  TestDir dir;
  const fs::path path = dir / ".netrc";
  for (const char* name : {"..netrc.vorb-999999", "..netrc.tmp-0123456789ab", "..netrc.tmp",
                           "..netrc.tmp-fresh0", ".other.vorb-999999", "..netrc.mine"})
    write_file(dir / name, "x");
  for (const char* name : {"..netrc.tmp-0123456789ab", "..netrc.tmp"})
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  write_file(dir / "..netrc.tmp-abcdef", "fresh");
  remove_stale_secret_temporaries(path);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"..netrc.mine", "..netrc.tmp-abcdef",
                                            "..netrc.tmp-fresh0", ".other.vorb-999999"}));
}

}  // namespace
}  // namespace vorb::base
