/*
 * Tests SVG viewBox measurement across quoting, separators, exponents, rounding, capping, an
 * unclosed value and the 4096-byte window. Also tests raster header reading for PNG, GIF and the
 * three WebP chunk kinds, using hand-built headers.
 */
#include "vorb-render/image_size.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

TEST(SvgViewBoxSize, MeasuresTheRootViewBox) {
  struct Case {
    std::string svg;
    std::optional<ImageSize> size;
  } cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120.4 80.5">)", ImageSize{120, 81}},
      {R"(<svg viewBox="0,0,16,16"/>)", ImageSize{16, 16}},
      {R"(<svg viewBox='0 0 16 16'>)", ImageSize{16, 16}},
      {R"(<svg viewBox="0 0 0 50">)", std::nullopt},
      {R"(<svg viewBox="0 0 10">)", std::nullopt},
      {"<svg viewBox=\"0\t0 10 10\">", std::nullopt},
      {R"(<svg viewBox="0 0 1e1 2.5E0">)", ImageSize{10, 3}},
      {R"(<svg viewBox="0 0 abc 5">)", std::nullopt},
      {R"(<svg width="10" height="10">)", std::nullopt},
      {R"(<svg viewBox=)", std::nullopt},
      {R"(<svg viewBox="0 0 1e12 5">)", ImageSize{4294967295u, 5}},
      {R"(<?xml version="1.0"?><svg viewBox="0 0 7 9)", ImageSize{7, 9}},
      {std::string(4096, ' ') + R"(<svg viewBox="0 0 1 1">)", std::nullopt},
  };
  // Streaming the SVG text names the failing case.
  for (const auto& c : cases) EXPECT_EQ(svg_view_box_size(c.svg), c.size) << c.svg;
}

TEST(RasterImageSize, ReadsHeaders) {
  // A PNG header of 800x600 (signature, IHDR length, type, width, height, depth...).
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x03\x20\0\0\x02\x58\x08\x02\0\0\0", 29);
  png += std::string(4, '\0');
  EXPECT_EQ(raster_image_size(png), (ImageSize{800, 600}));

  // After "GIF89a" the screen width and height are little-endian: 0x0a is 10 and 0x14 is 20.
  std::string gif("GIF89a\x0a\0\x14\0\0\0\0", 13);
  EXPECT_EQ(raster_image_size(gif), (ImageSize{10, 20}));

  // The start code 9d 01 2a is followed by 0x0140 = 320 and 0x00f0 = 240.
  std::string webp_lossy("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\x9d\x01\x2a\x40\x01\xf0\x00", 30);
  EXPECT_EQ(raster_image_size(webp_lossy), (ImageSize{320, 240}));

  // VP8L: 14-bit width-1 and height-1 packed after the 0x2f signature: 100x50.
  uint32_t bits = (100 - 1) | ((50 - 1) << 14);
  // The 21 bytes end with the 0x2f signature; the packed bits then fill bytes 21-24, and eight
  // zeros bring the total to 33, past the 30-byte minimum.
  std::string webp_lossless("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f", 21);
  for (int i = 0; i < 4; ++i) webp_lossless += static_cast<char>((bits >> (8 * i)) & 0xff);
  webp_lossless += std::string(8, '\0');
  EXPECT_EQ(raster_image_size(webp_lossless), (ImageSize{100, 50}));

  // The sizes are stored minus one: 0x00031f = 799 and 0x000257 = 599.
  std::string webp_extended("RIFF\0\0\0\0WEBPVP8X\0\0\0\0\0\0\0\0\x1f\x03\0\x57\x02\0", 30);
  EXPECT_EQ(raster_image_size(webp_extended), (ImageSize{800, 600}));

  // Plain text matches no signature.
  EXPECT_EQ(raster_image_size("a,b\n1,2\n"), std::nullopt);
  // A PNG cut to 12 bytes ends before its IHDR, so no size is reported.
  EXPECT_EQ(raster_image_size(png.substr(0, 12)), std::nullopt);
}

}  // namespace
}  // namespace vorb::render
