/*
 * Checks both digests against fixed expected outputs, checks that slice-by-slice streaming and
 * file hashing agree with one-shot hashing, and checks that a missing file surfaces only the bare
 * system message.
 */
#include "vorb-base/digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vorb-base/error.h"

namespace vorb::base {
namespace {

// One input with its expected hex digest under each algorithm.
struct Vector {
  std::string input;
  const char* blake3;
  const char* sha256;
};

TEST(Digest, KnownVectors) {
  const Vector cases[] = {
      {"", "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blake3_hex(c.input), c.blake3) << c.input;
    EXPECT_EQ(sha256_hex(c.input), c.sha256) << c.input;
  }
  EXPECT_EQ(blake3_digest("abc"), std::string("blake3:") + cases[1].blake3);
}

TEST(Digest, StreamingEqualsOneShotAcrossChunkBoundaries) {
  // Longer than several BLAKE3 chunks (1 KiB) and not a multiple of any buffer size.
  std::string data;
  // 300000 bytes fed in 1001-byte slices make 300 updates, the last of 701 bytes, since substr
  // clamps the length at the end.
  for (int i = 0; i < 300000; ++i) data.push_back(static_cast<char>(i * 7 + i / 251));
  Blake3Hasher b;
  Sha256Hasher s;
  for (std::size_t pos = 0; pos < data.size(); pos += 1001) {
    b.update(std::string_view(data).substr(pos, 1001));
    s.update(std::string_view(data).substr(pos, 1001));
  }
  EXPECT_EQ(b.hex(), blake3_hex(data));
  EXPECT_EQ(s.hex(), sha256_hex(data));
  // Asking for the digest does not end the stream.
  b.update("x");
  EXPECT_EQ(b.hex(), blake3_hex(data + "x"));

  auto file = std::filesystem::temp_directory_path() / "vorb-digest-test.bin";
  // The file is far smaller than hash_file's 1 MiB buffer, so it fits in one buffer before the
  // end-of-file read.
  std::ofstream(file, std::ios::binary) << data;
  EXPECT_EQ(blake3_file_hex(file), blake3_hex(data));
  EXPECT_EQ(sha256_file_hex(file), sha256_hex(data));
  std::filesystem::remove(file);
}

TEST(Digest, MissingFileThrowsSystemError) {
  try {
    blake3_file_hex("/nonexistent/vorb-digest");
    FAIL();
  } catch (const ChainedError& e) {
    // os_error adds no context, so the display is only the system's wording.
    EXPECT_EQ(e.display(), "No such file or directory");
  }
}

}  // namespace
}  // namespace vorb::base
