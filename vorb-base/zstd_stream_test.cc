/*
 * Tests ZstdFileWriter by reading its output file back whole and checking it with the zstd
 * library's one-shot calls. A streamed frame must declare no content size and decompress to the
 * input. Its bytes must be equal whatever the sizes of the write calls and wherever sync() falls
 * between them. A write error on the compressor's thread must come out of finish() as the system's
 * text alone.
 */
#include "vorb-base/zstd_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorb-base/error.h"

namespace vorb::base {
namespace {

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ZstdFileWriter, StreamedFrameHasNoContentSizeAndRoundTrips) {
  // The process id in the name keeps test runs that overlap from sharing one file.
  auto file =
      std::filesystem::temp_directory_path() / ("vorb-zstd-" + std::to_string(::getpid()) + ".zst");
  std::string data;
  for (int i = 0; i < 100000; ++i) data += std::to_string(i % 977) + ",";
  {
    // The writer lives in its own block, so it is destroyed, and its thread ended, before the file
    // is read back.
    ZstdFileWriter w(file, 19);
    for (std::size_t pos = 0; pos < data.size(); pos += 4096) {
      w.write(std::string_view(data).substr(pos, 4096));
    }
    w.finish();
  }
  std::string frame = read_all(file);
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  // The buffer is exactly as long as the input, since ZSTD_decompress fails with an error rather
  // than truncating when the frame holds more.
  std::string back(data.size(), '\0');
  std::size_t n = ZSTD_decompress(back.data(), back.size(), frame.data(), frame.size());
  ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  EXPECT_EQ(n, data.size());
  EXPECT_EQ(back, data);
  std::filesystem::remove(file);
}

// The compressor's thread takes the data in pieces of its own: the frame is the same however the
// caller divides it, byte for byte.
TEST(ZstdFileWriter, TheFrameDoesNotDependOnHowTheDataIsDivided) {
  auto base =
      std::filesystem::temp_directory_path() / ("vorb-zstd-split-" + std::to_string(::getpid()));
  std::string data;
  for (long long i = 0; i < 60000; ++i) data += std::to_string(i * 7919 % 100003) + " ";
  std::vector<std::string> frames;
  // The input is under 420000 bytes, so the 1 MiB piece hands it over in one write and frames[0]
  // serves as the reference; 4096 and the odd 100001 divide it in other places.
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{100001}}) {
    auto file = base.string() + "-" + std::to_string(piece);
    ZstdFileWriter w(file, 19);
    for (std::size_t pos = 0; pos < data.size(); pos += piece) {
      w.write(std::string_view(data).substr(pos, piece));
      if (pos % (3 * piece) == 0) w.sync();
    }
    w.finish();
    frames.push_back(read_all(file));
    std::filesystem::remove(file);
  }
  EXPECT_EQ(frames[1], frames[0]);
  EXPECT_EQ(frames[2], frames[0]);
}

// A failure on the compressor's thread is told to the caller by the next call that waits for it.
TEST(ZstdFileWriter, AWriteFailureReachesTheCaller) {
  ZstdFileWriter w("/dev/full", 3);
  w.write(std::string(20000, 'x'));
  try {
    w.finish();
    FAIL() << "no error";
  } catch (const ChainedError& e) {
    EXPECT_EQ(e.display(), "No space left on device");
  }
}

}  // namespace
}  // namespace vorb::base
