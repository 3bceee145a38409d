/*
 * Tests base64url both ways: known vectors encoded with and without padding and decoded from both
 * forms, round trips over prefixes of all 256 byte values, and malformed texts that must all be
 * refused.
 */
#include "vorb-base/base64.h"

#include <gtest/gtest.h>

#include <array>

namespace vorb::base {
namespace {

TEST(Base64Url, EncodesRfc4648Vectors) {
  struct Case {
    std::string_view data, unpadded, padded;
  };
  const std::array<Case, 9> cases{{
      {"", "", ""},
      {"f", "Zg", "Zg=="},
      {"fo", "Zm8", "Zm8="},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg", "Zm9vYg=="},
      {"fooba", "Zm9vYmE", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF", "-_8", "-_8="},  // the two URL-safe characters
      {std::string_view("\0\0\0", 3), "AAAA", "AAAA"},
  }};
  for (const auto& c : cases) {
    EXPECT_EQ(base64url_encode(c.data), c.unpadded);
    EXPECT_EQ(base64url_encode(c.data, Base64Padding::kInclude), c.padded);
    EXPECT_EQ(base64url_decode(c.unpadded), std::string(c.data)) << c.unpadded;
    EXPECT_EQ(base64url_decode(c.padded), std::string(c.data)) << c.padded;
  }
}

TEST(Base64Url, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Steps of 37 give lengths 0, 37, ... 222, which cover every remainder modulo 3.
  for (size_t n = 0; n <= all.size(); n += 37) {
    const std::string data = all.substr(0, n);
    EXPECT_EQ(base64url_decode(base64url_encode(data)), data);
    EXPECT_EQ(base64url_decode(base64url_encode(data, Base64Padding::kInclude)), data);
  }
}

TEST(Base64Url, RefusesMalformedText) {
  // Covers '+' and '/', misplaced or wrong-length padding, a length one past a group, non-zero
  // leftover bits ("Zh"), '=' at the front or middle, and whitespace.
  for (std::string_view bad : {"Zm9v+", "Zm9v/w", "Zg=", "Z===", "Zm9vY", "Zh", "Zm9=", "Zg==Zg",
                               "=Zg=", "Zm 9v", "Zg\n", "===="}) {
    EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace vorb::base
