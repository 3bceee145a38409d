#include "vorb-cli/preview/watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PreviewWatch, ABatchCountsUnlessEveryPathIsEditorNoiseOrSkippedByTheCopy) {
  using base::WatchEvent;
  using base::WatchKind;
  base::TestDir dir("watch-batch");
  const std::filesystem::path p = dir.path();
  dir.write("notes.qmd", "x");
  dir.write("notes_files/libs/a.js", "x");
  dir.write("env/pyvenv.cfg", "x");
  auto batch = [&](std::vector<const char*> paths) {
    std::vector<WatchEvent> events;
    for (const char* path : paths) events.push_back({WatchKind::Modify, p / path});
    return events;
  };
  EXPECT_TRUE(batch_is_relevant(p, batch({"index.qmd"})));
  EXPECT_TRUE(batch_is_relevant(p, batch({"4913", ".index.qmd.swp", "index.qmd"})));
  EXPECT_FALSE(batch_is_relevant(p, batch({"4913", "x~", ".#x", "a.tmp"})));
  EXPECT_FALSE(batch_is_relevant(p, batch({})));
  EXPECT_TRUE(batch_is_relevant(p, std::vector<WatchEvent>{{WatchKind::Other, ""}}));
  // What builds, tools and environments write never counts: a build's lock above all.
  EXPECT_FALSE(batch_is_relevant(
      p, batch({".vorb", ".vorb/lock", ".git/index", "_site/x.html", "sub/node_modules/m.js",
                "notes_files/libs/a.js", "env/lib/site.py", ".quarto/x"})));
  EXPECT_TRUE(batch_is_relevant(p, batch({".vorb/lock", "_freeze/x.json"})));

  render::SnapshotChanges changes{{"new.qmd"}, {"a.qmd", "b.qmd"}, {"old.qmd"}, {}};
  EXPECT_EQ(changed_line(changes), "  changed: new.qmd, a.qmd, b.qmd, old.qmd");
}

// A burst of saves 20 ms apart never stays quiet for 250 ms: it is judged after the longest
// wait all the same, and the next burst starts a new batch. A machine too busy to keep the saver
// going can leave a real quiet spell in the burst, and a batch then rightly ends after it; such a
// round is checked for that and tried again, so that the longest wait is judged on a burst that
// never settled.
TEST(PreviewWatch, ABurstThatNeverSettlesIsJudgedAfterTheLongestWait) {
  base::TestDir dir("watch-burst");
  base::FileWatcher watcher(dir.path());
  std::atomic<bool> stopping{false}, saving{true};
  std::mutex saves_lock;
  std::vector<Clock::time_point> saves;
  std::thread saver([&] {
    for (int i = 0; saving; ++i) {
      dir.write("page.qmd", std::to_string(i));
      {
        std::lock_guard lock(saves_lock);
        saves.push_back(Clock::now());
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  // The longest time between two saves (or the last save and `to`) within [from, to].
  auto longest_spell = [&](Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(saves_lock);
    Clock::duration longest{};
    Clock::time_point last = from;
    for (Clock::time_point at : saves) {
      if (at < from || at > to) continue;
      longest = std::max(longest, at - last);
      last = at;
    }
    return std::max(longest, to - last);
  };
  auto gathered = [&] {
    auto start = Clock::now();
    auto batch = gather_batch(watcher, stopping, 600ms);
    EXPECT_FALSE(batch.empty());
    return std::pair{start, Clock::now()};
  };
  gathered();  // from the first save on
  bool judged = false;
  for (int round = 0; round < 5 && !judged; ++round) {
    auto [start, end] = gathered();
    // The burst settled for a while (the saver was held up): the batch may have ended after that.
    if (longest_spell(start, end) >= 200ms) continue;
    judged = true;
    EXPECT_GE(end - start, 550ms);
    EXPECT_LT(end - start, 1500ms);
  }
  saving = false;
  saver.join();
  if (!judged) GTEST_SKIP() << "the machine never kept the saver going for 600 ms";
  // Once quiet, a batch ends 250 ms after its last notice.
  dir.write("page.qmd", "last");
  auto start = Clock::now();
  EXPECT_FALSE(gather_batch(watcher, stopping).empty());
  EXPECT_LT(Clock::now() - start, 1500ms);
}

TEST(PreviewWatch, AWokenWatcherEndsTheWaitWithNothing) {
  base::TestDir dir("watch-stop");
  base::FileWatcher watcher(dir.path());
  std::atomic<bool> stopping{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stopping = true;
    watcher.wake();
  });
  auto start = Clock::now();
  EXPECT_TRUE(gather_batch(watcher, stopping).empty());
  EXPECT_LT(Clock::now() - start, 2s);
  stopper.join();
}

// Stopping joins the thread: it returns at once while the thread waits, and the watch can be
// stopped again or without having started.
TEST(PreviewWatch, StopJoinsAWaitingThreadAtOnce) {
  base::TestDir dir("watch-join");
  PreviewWatch unstarted(PreviewPaths{dir.path(), dir / "src", dir / "site", dir / "build"});
  unstarted.stop();
  PreviewWatch watch(PreviewPaths{dir.path(), dir / "src", dir / "site", dir / "build"});
  watch.start(std::make_shared<PreviewState>());
  std::this_thread::sleep_for(100ms);
  auto start = Clock::now();
  watch.stop();
  EXPECT_LT(Clock::now() - start, 1s);
  watch.stop();
}

}  // namespace
}  // namespace vorb::cli
