#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorb::base {

// Writes a GNU tar stream with fixed header fields, so that the bytes depend only on the names and
// contents given: every entry a regular file with mode 0644, owner and group 0 and empty names,
// time 0; names over 100 bytes are preceded by a "././@LongLink" entry. The writer adds no
// directories. Its output goes to `sink`, which may get
// pieces of any size; exceptions from the sink pass through unchanged.
class TarWriter {
 public:
  using Sink = std::function<void(std::string_view)>;

  explicit TarWriter(Sink sink) : sink_(std::move(sink)) {}

  // Appends one regular file. `name` is stored as given ("/" separated, no leading "./").
  void add_file(std::string_view name, std::string_view contents);

  // Appends one regular file of `size` bytes whose contents `contents` hands, in pieces of any
  // size, to the sink it is given, so that no file need be held whole. Throws ChainedError "it
  // changed while it was read" when `contents` hands more or fewer than `size` bytes; the archive
  // is then unusable.
  void add_file(std::string_view name, std::uint64_t size,
                const std::function<void(const Sink& sink)>& contents);

  // Appends the two zero blocks that end the archive. Nothing may be added afterwards.
  void finish();

  static constexpr std::size_t kBlock = 512;

 private:
  void write_headers(std::string_view name, std::uint64_t size);
  void write_header(std::string_view name, char type, std::uint64_t size);
  void write_padding(std::uint64_t size);

  Sink sink_;
};

// The 512-byte header block of one entry (exposed for tests).
std::string tar_header(std::string_view name, char type, std::uint64_t size);

}  // namespace vorb::base
