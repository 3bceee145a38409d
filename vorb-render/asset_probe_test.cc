/*
 * Runs probe_asset on small files written into a temporary folder named by the process id,
 * checking an SVG's viewBox size, the case-sensitive ".svg" match, a CSV's size and digest, and
 * the error for a missing file.
 */
#include "vorb-render/asset_probe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vorb-base/digest.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;

TEST(ProbeAsset, SizeDigestAndDimensions) {
  fs::path dir = fs::temp_directory_path() / ("vorb-probe-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120.4 80.5"/>)";
  std::ofstream(dir / "b.SVG") << R"(<svg viewBox="0 0 10 10"/>)";
  std::ofstream(dir / "t.csv") << "a,b\n1,2\n";
  std::ofstream(dir / "u.csv") << "a,b\n1,2\n";

  core::Asset svg = probe_asset("fig/a.svg", dir / "a.svg");
  EXPECT_EQ(svg.path, "fig/a.svg");
  // The viewBox gives 120.4 by 80.5, expected as 120 by 81: each is rounded to the nearest whole
  // pixel.
  EXPECT_EQ(svg.width, 120u);
  EXPECT_EQ(svg.height, 81u);
  // The name check is case-sensitive, so "b.SVG" goes to the raster reader and gets no size.
  EXPECT_EQ(probe_asset("b.SVG", dir / "b.SVG").width, std::nullopt);

  core::Asset csv = probe_asset("t.csv", dir / "t.csv");
  EXPECT_EQ(csv.size, 8u);
  EXPECT_EQ(csv.hash, base::blake3_digest("a,b\n1,2\n"));
  // 71 is the 7 characters of "blake3:" plus 64 hexadecimal digits.
  EXPECT_EQ(csv.hash.size(), 71u);
  EXPECT_EQ(csv.width, std::nullopt);
  // The digest depends only on the bytes, not on the name.
  EXPECT_EQ(probe_asset("u.csv", dir / "u.csv").hash, csv.hash);

  EXPECT_THROW(probe_asset("missing", dir / "missing"), base::ChainedError);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vorb::render
