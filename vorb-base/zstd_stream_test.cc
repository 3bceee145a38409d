#include "vorb-base/zstd_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorb::base {
namespace {

TEST(ZstdFileWriter, StreamedFrameHasNoContentSizeAndRoundTrips) {
  auto file =
      std::filesystem::temp_directory_path() / ("vorb-zstd-" + std::to_string(::getpid()) + ".zst");
  std::string data;
  for (int i = 0; i < 100000; ++i) data += std::to_string(i % 977) + ",";
  {
    ZstdFileWriter w(file, 19);
    for (std::size_t pos = 0; pos < data.size(); pos += 4096) {
      w.write(std::string_view(data).substr(pos, 4096));
    }
    w.finish();
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string frame = ss.str();
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  std::string back(data.size(), '\0');
  std::size_t n = ZSTD_decompress(back.data(), back.size(), frame.data(), frame.size());
  ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  EXPECT_EQ(n, data.size());
  EXPECT_EQ(back, data);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace vorb::base
