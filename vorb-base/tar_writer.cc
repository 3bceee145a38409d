/*
 * Builds the fixed 512-byte tar header and the TarWriter methods that stream entries to the sink.
 * Each entry is its header, preceded by a LongLink entry when the name is long, then its data and
 * zero padding to the next block; finish adds the two end blocks. Every header field other than
 * name, type and size is a constant, so the output depends only on names and contents.
 */
#include "vorb-base/tar_writer.h"

#include <cstring>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"

namespace vorb::base {

namespace {

constexpr std::size_t kNameSize = 100;

// Zero-padded octal digits filling all but the last byte of the field, then a NUL.
void put_octal(char* field, std::size_t width, std::uint64_t value) {
  field[width - 1] = '\0';
  // Fills the field from the right, three bits per digit: 1234 in a 12-byte field becomes
  // "00000002322" followed by a NUL.
  for (std::size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
}

// The size field: octal while it fits in 11 digits, else GNU's base-256 form (a leading byte with
// the top bit set, then the value in big-endian binary).
void put_size(char* field, std::uint64_t value) {
  // Eleven octal digits hold values up to 8 GiB minus one.
  constexpr std::uint64_t kOctalMax = 077777777777ULL;
  if (value <= kOctalMax) {
    put_octal(field, 12, value);
    return;
  }
  std::memset(field, 0, 12);
  field[0] = static_cast<char>(0x80);
  // Bytes 4 to 11 take the 64-bit value, last byte least significant; bytes 1 to 3 stay zero.
  for (int i = 11; i >= 4; --i) {
    field[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

std::string tar_header(std::string_view name, char type, std::uint64_t size) {
  std::string block(TarWriter::kBlock, '\0');
  char* h = block.data();
  // A name over 100 bytes is cut here; write_headers has already written the full name in a
  // LongLink entry.
  std::memcpy(h, name.data(), std::min(name.size(), kNameSize));
  put_octal(h + 100, 8, 0644);
  put_octal(h + 108, 8, 0);
  put_octal(h + 116, 8, 0);
  put_size(h + 124, size);
  put_octal(h + 136, 12, 0);
  h[156] = type;
  std::memcpy(h + 257, "ustar  ", 8);  // GNU magic "ustar " and version " \0"
  // The checksum is summed with its own field counted as eight spaces, then written as seven octal
  // digits and a NUL.
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  put_octal(h + 148, 8, sum);
  return block;
}

void TarWriter::write_header(std::string_view name, char type, std::uint64_t size) {
  sink_(tar_header(name, type, size));
}

void TarWriter::write_padding(std::uint64_t size) {
  std::size_t rest = static_cast<std::size_t>(size % kBlock);
  if (rest != 0) sink_(std::string(kBlock - rest, '\0'));
}

void TarWriter::write_headers(std::string_view name, std::uint64_t size) {
  if (name.size() > kNameSize) {
    std::string long_name(name);
    long_name.push_back('\0');
    write_header("././@LongLink", 'L', long_name.size());
    sink_(long_name);
    write_padding(long_name.size());
    // The cut goes back to a UTF-8 boundary, so the stored name may be shorter than 100 bytes.
    name = utf8_prefix(name, kNameSize);
  }
  write_header(name, '0', size);
}

void TarWriter::add_file(std::string_view name, std::string_view contents) {
  write_headers(name, contents.size());
  if (!contents.empty()) sink_(contents);
  write_padding(contents.size());
}

void TarWriter::add_file(std::string_view name, std::uint64_t size,
                         const std::function<void(const Sink&)>& contents) {
  write_headers(name, size);
  std::uint64_t handed = 0;
  const Sink counted = [&](std::string_view piece) {
    // Checked before writing, so excess bytes never reach the sink; size - handed cannot
    // underflow, because handed never exceeds size.
    if (piece.size() > size - handed) throw ChainedError("it changed while it was read");
    handed += piece.size();
    if (!piece.empty()) sink_(piece);
  };
  contents(counted);
  if (handed != size) throw ChainedError("it changed while it was read");
  write_padding(size);
}

void TarWriter::finish() { sink_(std::string(2 * kBlock, '\0')); }

}  // namespace vorb::base
