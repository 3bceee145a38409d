/*
 * Reads image dimensions from file bytes without decoding pixels. raster_image_size tries its own
 * WebP header reader first, then stb_image's header probe, built here for PNG, JPEG, GIF and BMP
 * only. svg_view_box_size looks for the opening svg tag in the first 4096 bytes, takes its viewBox
 * value, and parses the pieces with parse_decimal. to_side rounds the resulting width and height.
 */
#include "vorb-render/image_size.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace vorb::render {
namespace {

// Little-endian read; the caller must ensure at+1 is in range.
uint32_t le16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t le24(std::string_view b, size_t at) {
  return le16(b, at) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16);
}

// WebP: a RIFF container whose first chunk is VP8 (lossy), VP8L (lossless) or VP8X (extended).
std::optional<ImageSize> webp_size(std::string_view b) {
  // Thirty bytes cover every offset read below; the farthest is byte 29, used by both VP8 and
  // VP8X.
  if (b.size() < 30 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return std::nullopt;
  std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    // Bytes 23 to 25 must hold the VP8 frame start code; the two 16-bit sizes follow with their
    // upper two bits masked off.
    if (static_cast<uint8_t>(b[23]) != 0x9d || static_cast<uint8_t>(b[24]) != 0x01 ||
        static_cast<uint8_t>(b[25]) != 0x2a)
      return std::nullopt;
    return ImageSize{le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
  }
  if (chunk == "VP8L") {
    if (static_cast<uint8_t>(b[20]) != 0x2f) return std::nullopt;
    // Thirty-two bits are read little-endian from byte 21: width minus one in bits 0-13, height
    // minus one in bits 14-27. For example, 100x50 is stored as 99 | 49 << 14.
    uint32_t bits = le24(b, 21) | (static_cast<uint32_t>(static_cast<uint8_t>(b[24])) << 24);
    return ImageSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8X") {
    // Canvas width and height are stored minus one as 24-bit values, so bytes 1f 03 00 give 799 +
    // 1 = 800.
    return ImageSize{le24(b, 24) + 1, le24(b, 27) + 1};
  }
  return std::nullopt;
}

// A decimal floating-point number: optional sign, digits with an optional point, optional exponent.
std::optional<double> parse_decimal(std::string_view s) {
  // This accepts "1e1", ".5" and "5."; it rejects "e5", "1e", a lone "." and any trailing
  // character.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // The view is copied because strtod needs a null-terminated string.
  return std::strtod(std::string(s).c_str(), nullptr);
}

uint32_t to_side(double v) {
  double r = std::round(v);
  // std::round rounds halves away from zero, so 80.5 gives 81; 1e12 is capped at 4294967295.
  return r >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(r);
}

}  // namespace

std::optional<ImageSize> raster_image_size(std::string_view bytes) {
  if (auto webp = webp_size(bytes)) return webp;
  int w = 0, h = 0, comp = 0;
  // stbi_info_from_memory takes an int length, so larger buffers are refused.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                             static_cast<int>(bytes.size()), &w, &h, &comp))
    return std::nullopt;
  if (w <= 0 || h <= 0) return std::nullopt;
  return ImageSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

std::optional<ImageSize> svg_view_box_size(std::string_view bytes) {
  // Only the first 4096 bytes are searched, so an svg tag starting later is not found.
  std::string_view head = bytes.substr(0, 4096);
  size_t start = head.find("<svg");
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = head.find('>', start);
  // Without a '>' in the head, the tag runs to the end of the head.
  std::string_view tag = head.substr(start, end == std::string_view::npos ? end : end - start);
  size_t attr = tag.find("viewBox=");
  if (attr == std::string_view::npos) return std::nullopt;
  // The 8 skips "viewBox="; whatever character follows acts as the delimiter, normally a quote.
  size_t delim_at = attr + 8;
  // A viewBox= ending the tag, or followed by a character outside ASCII, has no measurement.
  if (delim_at >= tag.size() || static_cast<uint8_t>(tag[delim_at]) >= 0x80) return std::nullopt;
  char delim = tag[delim_at];
  std::string_view value = tag.substr(delim_at + 1);
  // Without a closing delimiter, the rest of the tag is the value: '"0 0 7 9' still gives 7x9.
  if (size_t stop = value.find(delim); stop != std::string_view::npos) value = value.substr(0, stop);

  std::vector<double> numbers;
  size_t pos = 0;
  // Only spaces and commas separate numbers; runs of them make empty pieces, which are skipped. A
  // tab stays inside a piece and fails parse_decimal. Going up to size inclusive handles the last
  // piece.
  while (pos <= value.size()) {
    size_t next = value.find_first_of(" ,", pos);
    if (next == std::string_view::npos) next = value.size();
    std::string_view piece = value.substr(pos, next - pos);
    if (!piece.empty()) {
      auto number = parse_decimal(piece);
      if (!number) return std::nullopt;
      numbers.push_back(*number);
    }
    pos = next + 1;
  }
  // The first two numbers, the origin, do not affect the size.
  if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
  return ImageSize{to_side(numbers[2]), to_side(numbers[3])};
}

}  // namespace vorb::render
