/*
 * Tests walk_directory on a small tree built under the temporary directory for each test. The
 * fixture's walk helper records each entry's relative path, marked "/" for a directory and "@" for
 * an unfollowed link, and returns SkipDirectory for any entry named "skip". It also collects each
 * error as a root-relative path with its errno. Separate tests cover link following, cycles,
 * sorted order and a missing root.
 */
#include "vorb-base/walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test runs apart; remove_all clears anything a
    // crashed run left behind.
    root_ = fs::temp_directory_path() / ("vorb-walk-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "a/b");
    fs::create_directories(root_ / "skip/inner");
    std::ofstream(root_ / "a/b/f.txt") << "x";
    std::ofstream(root_ / "top.txt") << "y";
    std::ofstream(root_ / "skip/inner/g.txt") << "z";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Relative paths seen (files and directories), and the errors' (relative path, errno) pairs.
  std::pair<std::set<std::string>, std::vector<std::pair<std::string, int>>> walk(
      FollowLinks follow) {
    std::set<std::string> seen;
    std::vector<std::pair<std::string, int>> errors;
    walk_directory(
        root_, follow,
        [&](const WalkEntry& e) {
          std::string rel = e.relative;
          // Every entry's path must equal the root joined with its relative path.
          EXPECT_EQ(fs::path(e.path), root_ / e.relative);
          seen.insert(rel + (e.type == EntryType::Directory ? "/"
                             : e.type == EntryType::Symlink ? "@"
                                                            : ""));
          // The "skip" directory itself is still reported, but nothing inside it is.
          return e.name == "skip" ? WalkAction::SkipDirectory : WalkAction::Continue;
        },
        [&](const WalkError& e) {
          errors.emplace_back(e.path.lexically_relative(root_).generic_string(), e.code.value());
        });
    return {seen, errors};
  }

  fs::path root_;
};

TEST_F(WalkTest, ListsEntriesAndSkipsDirectoriesOnRequest) {
  auto [seen, errors] = walk(FollowLinks::No);
  // "skip/" is present while "skip/inner" is absent, which shows that SkipDirectory took effect.
  EXPECT_EQ(seen, (std::set<std::string>{"a/", "a/b/", "a/b/f.txt", "skip/", "top.txt"}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(WalkTest, FollowsLinksOnlyWhenAsked) {
  fs::create_directory_symlink(root_ / "a", root_ / "link");
  fs::create_symlink(root_ / "missing", root_ / "dangling");
  {
    // Without following, both links are reported as Symlink entries, and the dangling one raises
    // no error.
    auto [seen, errors] = walk(FollowLinks::No);
    EXPECT_TRUE(seen.count("link@"));
    EXPECT_TRUE(seen.count("dangling@"));
    EXPECT_FALSE(seen.count("link/b/f.txt"));
    EXPECT_TRUE(errors.empty());
  }
  // With following, the link is entered like a directory, and the dangling link fails its metadata
  // read with ENOENT.
  auto [seen, errors] = walk(FollowLinks::Yes);
  EXPECT_TRUE(seen.count("link/b/f.txt"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "dangling");
  EXPECT_EQ(errors[0].second, ENOENT);
}

// A followed link reports its target's type and is marked as a link, in either order.
TEST_F(WalkTest, MarksFollowedLinks) {
  fs::create_directory_symlink(root_ / "a", root_ / "link");
  fs::create_symlink(root_ / "top.txt", root_ / "a/file-link");
  for (WalkOrder order : {WalkOrder::Listing, WalkOrder::Sorted}) {
    std::set<std::string> links;
    walk_directory(
        root_, FollowLinks::Yes,
        [&](const WalkEntry& e) {
          if (e.is_link) {
            links.insert(e.relative + (e.type == EntryType::Directory ? "/" : ""));
          }
          return WalkAction::Continue;
        },
        [](const WalkError&) {}, order);
    // file-link is reached twice, once under a and once through link, and both times it is marked
    // as a link.
    EXPECT_EQ(links, (std::set<std::string>{"a/file-link", "link/", "link/file-link"}));
  }
}

TEST_F(WalkTest, ReportsALinkCycleOnceAndGoesOn) {
  // When the walk reaches a/b/up, it points back to a, which is still open higher on the branch,
  // so it is reported as ELOOP instead of being entered.
  fs::create_directory_symlink(root_ / "a", root_ / "a/b/up");
  auto [seen, errors] = walk(FollowLinks::Yes);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "a/b/up");
  EXPECT_EQ(errors[0].second, ELOOP);
  EXPECT_TRUE(seen.count("top.txt"));
  // The ELOOP code selects the cycle wording of message().
  WalkError e{root_ / "a/b/up", std::make_error_code(std::errc::too_many_symbolic_link_levels)};
  EXPECT_NE(e.message().find("file system loop"), std::string::npos);
}

TEST_F(WalkTest, SortedOrderPutsPathsInByteOrder) {
  // Names that begin other names, around "/" (0x2F) and around the eight bytes compared first.
  for (const char* dir : {"a/y", "abcdefg", "abcdefgh", "ab"}) fs::create_directories(root_ / dir);
  for (const char* file :
       {"a.txt", "a-b", "a0", "a/x", "a/y/z", "a/zz", "abcdefgh.txt", "abcdefgh-", "abcdefgh0",
        "abcdefgh/q", "abcdefg.x", "abcdefg/q", "abcdefgi", "ab.c", "B"}) {
    std::ofstream(root_ / file) << "x";
  }
  std::vector<std::string> order;
  walk_directory(
      root_, FollowLinks::No,
      [&](const WalkEntry& e) {
        order.push_back(e.relative + (e.type == EntryType::Directory ? "/" : ""));
        return e.name == "skip" ? WalkAction::SkipDirectory : WalkAction::Continue;
      },
      [&](const WalkError& e) { ADD_FAILURE() << e.message(); }, WalkOrder::Sorted);
  // A directory is reported where its name with a "/" belongs, so files come out in path order.
  std::vector<std::string> sorted = order;
  // Sorting the collected strings in byte order must leave them unchanged. For example, "a-b"
  // (0x2D) comes before "a.txt" (0x2E), then "a/" (0x2F), then "a0" (0x30).
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);
  // There are 20 entries created here plus a/b, a/b/f.txt, top.txt and skip/ from the fixture;
  // skip/inner is not reported.
  EXPECT_EQ(order.size(), 24u);
  // Uppercase B (0x42) sorts before every lowercase name.
  EXPECT_EQ(order.front(), "B");
  std::vector<std::string> files;
  for (const auto& rel : order) {
    if (rel.back() != '/') files.push_back(rel);
  }
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
}

TEST_F(WalkTest, MissingRootIsANotFoundError) {
  std::vector<WalkError> errors;
  walk_directory(
      root_ / "nope", FollowLinks::Yes, [](const WalkEntry&) { return WalkAction::Continue; },
      [&](const WalkError& e) { errors.push_back(e); });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].is_not_found());
}

}  // namespace
}  // namespace vorb::base
