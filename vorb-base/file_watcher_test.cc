/*
 * Tests FileWatcher against a real temporary tree: each test changes files, gathers notices with
 * drain() and looks for a path and kind with saw(). The tests cover changes at any depth,
 * directories made or renamed after start, reads that stay silent, skipped directories, wake()
 * from another thread, and a missing root.
 */
#include "vorb-base/file_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "vorb-base/error.h"
#include "vorb-base/test_dir.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Every notice that arrives until 200 ms pass without one.
std::vector<WatchEvent> drain(FileWatcher& watcher) {
  std::vector<WatchEvent> all;
  while (true) {
    // Stops at the first wait that times out empty, so a notice later than 200 ms falls into the
    // next drain.
    auto batch = watcher.wait(milliseconds(200));
    if (batch.empty()) return all;
    all.insert(all.end(), batch.begin(), batch.end());
  }
}

bool saw(const std::vector<WatchEvent>& events, const fs::path& path, WatchKind kind) {
  return std::any_of(events.begin(), events.end(),
                     [&](const WatchEvent& e) { return e.path == path && e.kind == kind; });
}

TEST(FileWatcher, ReportsChangesAtEveryDepthAndInDirectoriesMadeLater) {
  TestDir dir("watch");
  dir.write("a/b/page.qmd", "one");
  FileWatcher watcher(dir.path());
  EXPECT_TRUE(watcher.wait(milliseconds(0)).empty());

  dir.write("a/b/page.qmd", "two");
  EXPECT_TRUE(saw(drain(watcher), dir / "a/b/page.qmd", WatchKind::Modify));

  fs::create_directories(dir / "new/deeper");
  auto made = drain(watcher);
  // Only new is checked, since deeper may be made before new has a watch.
  EXPECT_TRUE(saw(made, dir / "new", WatchKind::Create));
  dir.write("new/deeper/x.md", "x");
  // This notice comes only from the watch add_tree put on new/deeper while walking new after its
  // create.
  EXPECT_TRUE(saw(drain(watcher), dir / "new/deeper/x.md", WatchKind::Create));

  fs::rename(dir / "a/b/page.qmd", dir / "a/b/renamed.qmd");
  auto moved = drain(watcher);
  // A rename inside one directory arrives as IN_MOVED_FROM then IN_MOVED_TO, which kind_of maps to
  // Remove and Create.
  EXPECT_TRUE(saw(moved, dir / "a/b/page.qmd", WatchKind::Remove));
  EXPECT_TRUE(saw(moved, dir / "a/b/renamed.qmd", WatchKind::Create));
  fs::remove(dir / "a/b/renamed.qmd");
  EXPECT_TRUE(saw(drain(watcher), dir / "a/b/renamed.qmd", WatchKind::Remove));
}

TEST(FileWatcher, FollowsARenamedDirectoryAndWhatIsMadeBelowIt) {
  TestDir dir("watch");
  dir.write("w/new/old.qmd", "one");
  dir.write("w/new/sub/deep.qmd", "one");
  FileWatcher watcher(dir.path());

  fs::rename(dir / "w/new", dir / "w/renamed");
  auto moved = drain(watcher);
  // The IN_MOVED_TO calls add_tree, which finds the watch of w/new and moves every path under it
  // to w/renamed.
  EXPECT_TRUE(saw(moved, dir / "w/renamed", WatchKind::Create));

  fs::create_directories(dir / "w/renamed/a/c");
  // Clears the creation notices so the next drain holds only the write.
  drain(watcher);
  dir.write("w/renamed/a/c/p.qmd", "x");
  EXPECT_TRUE(saw(drain(watcher), dir / "w/renamed/a/c/p.qmd", WatchKind::Create));
  dir.write("w/renamed/a/c/p.qmd", "edited");
  EXPECT_TRUE(saw(drain(watcher), dir / "w/renamed/a/c/p.qmd", WatchKind::Modify));
  // Directories that were watched before the move report under the new path too.
  dir.write("w/renamed/sub/deep.qmd", "two");
  auto edited = drain(watcher);
  EXPECT_TRUE(saw(edited, dir / "w/renamed/sub/deep.qmd", WatchKind::Modify));
  EXPECT_FALSE(saw(edited, dir / "w/new/sub/deep.qmd", WatchKind::Modify));
}

TEST(FileWatcher, ReadingAFileIsNotAChange) {
  TestDir dir("watch");
  dir.write("page.qmd", "text");
  FileWatcher watcher(dir.path());
  // An open and read raise IN_OPEN, IN_ACCESS and IN_CLOSE_NOWRITE, none of which the watches ask
  // for.
  std::ifstream(dir / "page.qmd").get();
  EXPECT_TRUE(drain(watcher).empty());
}

TEST(FileWatcher, SkippedDirectoriesAreNotWatchedAtAnyDepthOrWhenMadeLater) {
  TestDir dir("watch");
  dir.write("tool/state", "one");
  dir.write("a/tool/state", "one");
  FileWatcher watcher(dir.path(), [](const fs::path& d) { return d.filename() == "tool"; });
  dir.write("tool/state", "two");
  dir.write("a/tool/state", "two");
  fs::create_directories(dir / "b/tool");
  drain(watcher);
  dir.write("b/tool/state", "x");
  dir.write("a/page.qmd", "x");
  auto later = drain(watcher);
  for (const auto& event : later)
    EXPECT_EQ(event.path.string().find("tool/"), std::string::npos) << event.path;
  EXPECT_TRUE(saw(later, dir / "a/page.qmd", WatchKind::Create));
}

TEST(FileWatcher, WakeEndsAWaitInProgressAndEveryLaterOne) {
  TestDir dir("watch");
  FileWatcher watcher(dir.path());
  auto start = std::chrono::steady_clock::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(milliseconds(100));
    watcher.wake();
  });
  EXPECT_TRUE(watcher.wait(std::nullopt).empty());
  waker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  dir.write("page.qmd", "x");
  // Even with a change pending, the eventfd stays readable and the wait returns empty.
  EXPECT_TRUE(watcher.wait(std::nullopt).empty());
}

TEST(FileWatcher, AMissingRootIsAnError) {
  TestDir dir("watch");
  EXPECT_THROW(FileWatcher(dir / "missing"), ChainedError);
}

}  // namespace
}  // namespace vorb::base
