#include "vorb-base/fs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "vorb-base/error.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vorb-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // Every entry of the directory, so that left-over temporaries show.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

TEST_F(FsTest, WritesReadsAndReplaces) {
  const fs::path file = dir_ / "out.txt";
  write_file_atomic(file, "first");
  EXPECT_EQ(read_file(file), "first");
  std::string big(300000, 'x');
  big[123456] = '\0';
  write_file_atomic(file, big);
  EXPECT_EQ(read_file(file), big);
  write_file_atomic(file, "");
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
}

// A file whose name is as long as a name may be is still replaced whole: its temporary sibling's
// name is cut back to fit, never inside a character.
TEST_F(FsTest, TemporarySiblingsOfTheLongestNamesFit) {
  const std::string longest(255, 'n');
  write_file_atomic(dir_ / longest, "x");
  EXPECT_EQ(read_file(dir_ / longest), "x");
  EXPECT_EQ(entries(), std::vector<std::string>{longest});
  EXPECT_EQ(temporary_sibling(dir_ / "short", ".vorb-1"), dir_ / ".short.vorb-1");
  // "é" would be cut in half at the limit: the cut comes before it.
  const std::string accented = std::string(246, 'a') + "\xc3\xa9" + "zz";
  const fs::path temp = temporary_sibling(dir_ / accented, ".vorb-1");
  EXPECT_EQ(temp.filename().string(), "." + std::string(246, 'a') + ".vorb-1");
}

// A bounded read takes a file up to its limit and refuses a larger one, also one whose size shows
// only as it is read (a pipe); a read in pieces sees every byte and counts them.
TEST_F(FsTest, BoundedAndPieceByPieceReads) {
  const fs::path file = dir_ / "in.txt";
  const std::string text(3 << 20, 'x');
  write_file(file, text);
  EXPECT_EQ(read_file(file, 3 << 20), text);
  auto expect_refused = [](const fs::path& source) {
    try {
      read_file(source, 2 << 20);
      ADD_FAILURE() << source << " was read whole";
    } catch (const ChainedError& e) {
      EXPECT_EQ(e.display(), "it is larger than 2 MiB, more than such a file ever needs");
    }
  };
  expect_refused(file);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto old = ::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    std::string_view rest = text;
    ssize_t n;
    while (!rest.empty() && (n = ::write(fds[1], rest.data(), rest.size())) > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fds[1]);
  });
  expect_refused("/proc/self/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);  // the writer stops at the closed pipe
  writer.join();
  ::signal(SIGPIPE, old);

  std::uintmax_t seen = 0;
  bool only_x = true;
  EXPECT_EQ(read_file_pieces(file,
                             [&](std::string_view piece) {
                               EXPECT_LE(piece.size(), 65536u);
                               seen += piece.size();
                               only_x = only_x && piece.find_first_not_of('x') == piece.npos;
                             }),
            text.size());
  EXPECT_EQ(seen, text.size());
  EXPECT_TRUE(only_x);
}

TEST_F(FsTest, ModeIsAppliedAndKept) {
  const fs::path secret = dir_ / "credentials";
  const mode_t old_umask = ::umask(0);
  write_file_atomic(secret, "token", 0600);
  EXPECT_EQ(mode_of(secret), 0600u);
  // An existing file keeps its mode when none is given.
  write_file_atomic(secret, "token2");
  EXPECT_EQ(mode_of(secret), 0600u);
  ::chmod(secret.c_str(), 0750);
  write_file_atomic(secret, "token3");
  EXPECT_EQ(mode_of(secret), 0750u);
  // A new file without a mode follows the umask.
  ::umask(022);
  write_file_atomic(dir_ / "plain", "x");
  EXPECT_EQ(mode_of(dir_ / "plain"), 0644u);
  ::umask(old_umask);
}

TEST_F(FsTest, FailedWriteLeavesNoTemporaryAndKeepsTheOldFile) {
  // Renaming a file over a non-empty directory fails after the temporary was written.
  fs::create_directory(dir_ / "target");
  write_file_atomic(dir_ / "target" / "keep", "kept");
  try {
    write_file_atomic(dir_ / "target", "new");
    FAIL() << "no error";
  } catch (const ChainedError& e) {
    EXPECT_EQ(e.display(), "Is a directory");
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(dir_ / "target" / "keep"), "kept");
}

// Files the kernel's copy reads as empty, and a file of several pieces, arrive whole.
TEST_F(FsTest, CopiesArriveWhole) {
  copy_file_bytes("/proc/self/mounts", dir_ / "copy");
  EXPECT_NE(read_file(dir_ / "copy").find(" / "), std::string::npos);
  std::string large(40 << 20, 'x');
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i / 4096 % 26);
  write_file(dir_ / "large", large);
  copy_file_bytes(dir_ / "large", dir_ / "copy");
  EXPECT_TRUE(read_file(dir_ / "copy") == large);
}

// Large files go first, side by side; links are removed, never followed.
TEST_F(FsTest, RemoveTreeNowRemovesEverythingButWhatLinksLeadTo) {
  write_file(dir_ / "outside", "kept");
  fs::create_directories(dir_ / "tree/a/b");
  for (const char* name : {"tree/big", "tree/a/b/big", "tree/a/small"}) {
    write_file(dir_ / name, "x");
  }
  fs::resize_file(dir_ / "tree/big", std::uintmax_t{80} << 20);  // sparse: made in a moment
  fs::resize_file(dir_ / "tree/a/b/big", std::uintmax_t{80} << 20);
  fs::create_symlink(dir_ / "outside", dir_ / "tree/a/link");
  fs::create_directory_symlink(dir_, dir_ / "tree/up");
  remove_tree_now(dir_ / "tree");
  EXPECT_EQ(entries(), std::vector<std::string>{"outside"});
  EXPECT_EQ(read_file(dir_ / "outside"), "kept");
  remove_tree_now(dir_ / "tree");  // nothing there: nothing to do
}

TEST_F(FsTest, ErrorsAreTheOsMessage) {
  auto error_of = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const ChainedError& e) {
      return e.display();
    }
    return "no error";
  };
  EXPECT_EQ(error_of([&] { read_file(dir_ / "missing"); }), "No such file or directory");
  EXPECT_EQ(error_of([&] { read_file(dir_); }), "Is a directory");
  EXPECT_EQ(error_of([&] { write_file_atomic(dir_ / "no" / "such", "x"); }),
            "No such file or directory");
  EXPECT_EQ(error_of([&] { write_file(dir_ / "no" / "such", "x"); }), "No such file or directory");
  write_file(dir_ / "bad.txt", "\xff");
  EXPECT_EQ(error_of([&] { read_utf8_file(dir_ / "bad.txt"); }),
            "stream did not contain valid UTF-8");
  write_file(dir_ / "bad.txt", "ok");
  EXPECT_EQ(read_utf8_file(dir_ / "bad.txt"), "ok");
  // A full device is named as such, not as a generic input/output error.
  EXPECT_EQ(error_of([&] { copy_file_bytes(dir_ / "bad.txt", "/dev/full"); }),
            "No space left on device");
  EXPECT_EQ(error_of([&] { copy_file_bytes(dir_ / "missing", dir_ / "copy"); }),
            "No such file or directory");
  copy_file_bytes(dir_ / "bad.txt", dir_ / "copy");
  EXPECT_EQ(read_file(dir_ / "copy"), "ok");
  if (::geteuid() != 0) {  // root ignores directory permissions
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(write_file_atomic(dir_ / "locked", "x"), ChainedError);
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(FsTest, StaysInsideFollowsLinks) {
  fs::create_directories(dir_ / "root/sub");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "root/out");
  fs::create_symlink("sub", dir_ / "root/in");
  fs::create_symlink("../root/sub", dir_ / "root/sub/loop-in");
  const fs::path root = dir_ / "root";
  EXPECT_TRUE(stays_inside(root, root));
  EXPECT_TRUE(stays_inside(root, root / "sub/file"));
  EXPECT_TRUE(stays_inside(root, root / "in/file"));
  EXPECT_TRUE(stays_inside(root, root / "sub/loop-in"));
  EXPECT_FALSE(stays_inside(root, root / "out"));
  EXPECT_FALSE(stays_inside(root, root / "out/file"));
  EXPECT_FALSE(stays_inside(root, root / "../elsewhere"));
  EXPECT_FALSE(stays_inside(root / "sub", root));
}

// Each link's relative target is read from that link's own folder, to the end of the chain.
TEST_F(FsTest, FollowSymlinksWalksTheChain) {
  fs::create_directories(dir_ / "home");
  fs::create_directories(dir_ / "dots/sub");
  const fs::path file = dir_ / "dots/sub/netrc";
  { std::ofstream(file) << "x"; }
  fs::create_symlink("../dots/link", dir_ / "home/.netrc");
  fs::create_symlink("sub/netrc", dir_ / "dots/link");
  EXPECT_EQ(follow_symlinks(dir_ / "home/.netrc"), dir_ / "home/../dots/sub/netrc");
  EXPECT_EQ(follow_symlinks(file), file);
  EXPECT_EQ(follow_symlinks(dir_ / "none"), dir_ / "none");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  EXPECT_EQ(follow_symlinks(dir_ / "dangling"), dir_ / "gone");
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  try {
    follow_symlinks(dir_ / "loop-a");
    ADD_FAILURE() << "no error for a loop";
  } catch (const ChainedError& e) {
    EXPECT_EQ(e.display(), "Too many levels of symbolic links");
  }
}

}  // namespace
}  // namespace vorb::base
