/*
 * Checks tar_header's field layout and checksum byte by byte, and checks TarWriter's block
 * structure through archive(), which gathers the sink's output into one string. Expected octal
 * values are spelled out in full, for example size 1234 as 00000002322.
 */
#include "vorb-base/tar_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "vorb-base/error.h"

namespace vorb::base {
namespace {

std::string field(const std::string& h, std::size_t at, std::size_t n) { return h.substr(at, n); }

TEST(TarHeader, FixedFieldsAndChecksum) {
  std::string h = tar_header("pages/index.html", '0', 1234);
  ASSERT_EQ(h.size(), 512u);
  EXPECT_EQ(field(h, 0, 17), std::string("pages/index.html\0", 17));
  EXPECT_EQ(field(h, 100, 8), std::string("0000644\0", 8));
  EXPECT_EQ(field(h, 108, 8), std::string("0000000\0", 8));
  EXPECT_EQ(field(h, 116, 8), std::string("0000000\0", 8));
  EXPECT_EQ(field(h, 124, 12), std::string("00000002322\0", 12));
  EXPECT_EQ(field(h, 136, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(h[156], '0');
  EXPECT_EQ(field(h, 257, 8), std::string("ustar  \0", 8));
  EXPECT_EQ(field(h, 265, 512 - 265), std::string(512 - 265, '\0'));
  // The checksum: seven octal digits and a NUL, over the block with the field as blanks.
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : (unsigned char)h[i];
  char expect[8];
  snprintf(expect, sizeof expect, "%07o", sum);
  EXPECT_EQ(field(h, 148, 8), std::string(expect, 7) + '\0');
}

TEST(TarHeader, HugeSizeUsesBase256) {
  std::string h = tar_header("big", '0', 0x200000000ULL);  // 8 GiB: beyond 11 octal digits
  // 0x200000000 is 2^33: as eight big-endian value bytes it is 00 00 00 02 00 00 00 00, so field
  // byte 7 holds 2.
  EXPECT_EQ(field(h, 124, 12), std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12));
}

std::string archive(std::initializer_list<std::pair<std::string, std::string>> files) {
  std::string out;
  TarWriter w([&](std::string_view s) { out.append(s); });
  for (const auto& [name, data] : files) w.add_file(name, data);
  w.finish();
  return out;
}

TEST(TarWriter, BlocksPaddingAndEnd) {
  // An empty archive is only the two end blocks.
  EXPECT_EQ(archive({}), std::string(1024, '\0'));
  std::string a = archive({{"empty", ""}, {"one", "x"}});
  // The empty file takes a header and no data block; "one" takes a header and one padded data
  // block.
  ASSERT_EQ(a.size(), 512 + 512 + 512 + 1024u);
  EXPECT_EQ(a.substr(512, 6), std::string("one\0\0\0", 6));
  EXPECT_EQ(a[1024], 'x');
  EXPECT_EQ(a.substr(1025), std::string(511 + 1024, '\0'));
}

TEST(TarWriter, LongNamesGetALongLinkEntryAndAUtf8SafePrefix) {
  std::string exactly100(100, 'n');
  // Exactly 100 bytes fits the field, so there is no LongLink entry: one header plus the end
  // blocks.
  EXPECT_EQ(archive({{exactly100, ""}}).size(), 512 + 1024u);

  // 99 ASCII bytes then a two-byte "é": the cut at 100 would split it.
  std::string name = std::string(99, 'd') + "\xc3\xa9" + "/file.html";
  std::string a = archive({{name, "data"}});
  // The LongLink header, its 112-byte name in one block, the file's header, its data block, and
  // the two end blocks.
  ASSERT_EQ(a.size(), 512 + 512 + 512 + 512 + 1024u);
  EXPECT_EQ(a.substr(0, 14), std::string("././@LongLink\0", 14));
  EXPECT_EQ(a[156], 'L');
  EXPECT_EQ(a.substr(124, 12), "00000000160" + std::string(1, '\0'));  // 111 + 1 bytes
  EXPECT_EQ(a.substr(512, name.size() + 1), name + '\0');
  // Byte 100 is the continuation byte of é, so utf8_prefix steps back and cuts before the lead
  // byte at 99.
  EXPECT_EQ(a.substr(1024, 100), std::string(99, 'd') + '\0');
  EXPECT_EQ(a[1024 + 156], '0');
}

// Contents handed in pieces make the same bytes as contents handed whole; a count that differs
// from the size given is refused, never written as another archive.
TEST(TarWriter, StreamedContentsMatchTheirSize) {
  const std::string name = std::string(120, 'x') + "/data.bin", data(1500, 'd');
  std::string streamed;
  TarWriter w([&](std::string_view b) { streamed.append(b); });
  w.add_file(name, data.size(), [&](const TarWriter::Sink& sink) {
    // Pieces of 7 bytes; the last holds 1500 % 7 = 2 bytes, because substr clamps.
    for (size_t at = 0; at < data.size(); at += 7) sink(std::string_view(data).substr(at, 7));
  });
  w.finish();
  EXPECT_EQ(streamed, archive({{name, data}}));

  // One byte short and one over: the short count is refused after `contents` returns, and the long
  // one inside the counting sink before it is written.
  for (size_t handed : {999u, 1001u}) {
    TarWriter t([](std::string_view) {});
    try {
      t.add_file("f", 1000, [&](const TarWriter::Sink& sink) { sink(std::string(handed, 'y')); });
      ADD_FAILURE() << handed << " bytes for 1000 were taken";
    } catch (const ChainedError& e) {
      EXPECT_EQ(e.display(), "it changed while it was read");
    }
  }
}

}  // namespace
}  // namespace vorb::base
