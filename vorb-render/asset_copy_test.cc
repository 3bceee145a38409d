#include "vorb-render/asset_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "vorb-base/digest.h"
#include "vorb-base/fs.h"
#include "vorb-base/test_dir.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;

ino_t inode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Writes `text` over the file's own bytes, keeping its inode, as a renderer rewriting a resource
// in place does.
void write_in_place(const fs::path& path, const std::string& text) {
  std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << text;
}

class BringAssetTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write("site/data/table.csv", "a,b\n1,2\n"); }
  core::Asset bring(const std::string& build, RenderDirAfter after,
                    const PreviousBuild* previous = nullptr) {
    return bring_asset(dir_ / "site", "data/table.csv", dir_ / build, after, previous, origins_);
  }
  fs::path render_file() const { return dir_ / "site/data/table.csv"; }

  base::TestDir dir_{"asset-copy"};
  AssetOrigins origins_;
};

TEST_F(BringAssetTest, ADiscardedRenderIsLinkedAndAKeptOneCopied) {
  core::Asset linked = bring("a", RenderDirAfter::Discarded);
  EXPECT_EQ(inode(dir_ / "a/assets/data/table.csv"), inode(render_file()));
  EXPECT_EQ(linked.size, 8u);
  EXPECT_EQ(linked.hash, "blake3:" + base::blake3_hex("a,b\n1,2\n"));

  // A kept render is written into again: the build must not share its file.
  core::Asset copied = bring("b", RenderDirAfter::Kept);
  EXPECT_NE(inode(dir_ / "b/assets/data/table.csv"), inode(render_file()));
  EXPECT_EQ(copied.hash, linked.hash);
  write_in_place(render_file(), "X");
  EXPECT_EQ(base::read_file(dir_ / "b/assets/data/table.csv"), "a,b\n1,2\n");
}

TEST_F(BringAssetTest, AFileWithAnotherNameIsCopiedEvenFromADiscardedRender) {
  ASSERT_EQ(::link(render_file().c_str(), (dir_ / "elsewhere.csv").c_str()), 0);
  bring("a", RenderDirAfter::Discarded);
  EXPECT_NE(inode(dir_ / "a/assets/data/table.csv"), inode(render_file()));
  write_in_place(dir_ / "elsewhere.csv", "X");
  EXPECT_EQ(base::read_file(dir_ / "a/assets/data/table.csv"), "a,b\n1,2\n");
}

TEST_F(BringAssetTest, AnUnchangedFileIsLinkedFromThePreviousBuildWithItsRecord) {
  std::vector<core::Asset> assets{bring("a", RenderDirAfter::Kept)};
  // A record that measuring the file could never give (a table has no pixel size): taking it
  // over shows that the copy was not measured.
  assets[0].width = 7;
  AssetOrigins after_a = origins_;
  PreviousBuild previous(dir_ / "a", assets, after_a);
  core::Asset kept = bring("b", RenderDirAfter::Kept, &previous);
  EXPECT_EQ(kept.width, 7);
  EXPECT_EQ(inode(dir_ / "b/assets/data/table.csv"), inode(dir_ / "a/assets/data/table.csv"));
  EXPECT_EQ(origins_.at("data/table.csv").source, after_a.at("data/table.csv").source);

  // The renderer rewrote the resource in place with the same bytes and time: its change time
  // moved, so its bytes are hashed again, and as they are the record's it is still taken over.
  AssetOrigins after_b = origins_;
  std::vector<core::Asset> measured{kept};
  PreviousBuild second(dir_ / "b", measured, after_b);
  struct stat st {};
  ASSERT_EQ(::stat(render_file().c_str(), &st), 0);
  write_in_place(render_file(), "a,b\n1,2\n");
  struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, render_file().c_str(), times, 0), 0);
  core::Asset again = bring("c", RenderDirAfter::Kept, &second);
  EXPECT_EQ(again.width, 7);
  EXPECT_EQ(inode(dir_ / "c/assets/data/table.csv"), inode(dir_ / "a/assets/data/table.csv"));
  EXPECT_EQ(origins_.at("data/table.csv").source, base::lstat_stamp(render_file()));
}

TEST_F(BringAssetTest, AChangedFileOrAnAlteredPreviousCopyIsCopiedAndMeasuredAgain) {
  std::vector<core::Asset> assets{bring("a", RenderDirAfter::Kept)};
  AssetOrigins before = origins_;
  PreviousBuild previous(dir_ / "a", assets, before);

  write_in_place(render_file(), "a,b\n1,2\n3,4\n");
  core::Asset changed = bring("b", RenderDirAfter::Kept, &previous);
  EXPECT_EQ(changed.hash, "blake3:" + base::blake3_hex("a,b\n1,2\n3,4\n"));
  EXPECT_NE(inode(dir_ / "b/assets/data/table.csv"), inode(dir_ / "a/assets/data/table.csv"));
  EXPECT_EQ(base::read_file(dir_ / "a/assets/data/table.csv"), "a,b\n1,2\n")
      << "the previous build's file is never written";

  // The render's file is as recorded, but the previous build's copy is not what was measured.
  AssetOrigins now = origins_;
  std::vector<core::Asset> measured{changed};
  PreviousBuild damaged(dir_ / "b", measured, now);
  fs::resize_file(dir_ / "b/assets/data/table.csv", 2);
  core::Asset again = bring("c", RenderDirAfter::Kept, &damaged);
  EXPECT_EQ(again.hash, changed.hash);
  EXPECT_EQ(base::read_file(dir_ / "c/assets/data/table.csv"), "a,b\n1,2\n3,4\n");
}

}  // namespace
}  // namespace vorb::render
