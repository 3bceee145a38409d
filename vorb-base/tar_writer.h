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

  // Appends the two zero blocks that end the archive. Nothing may be added afterwards.
  void finish();

  static constexpr std::size_t kBlock = 512;

 private:
  void write_header(std::string_view name, char type, std::uint64_t size);
  void write_padded(std::string_view data);

  Sink sink_;
};

// The 512-byte header block of one entry (exposed for tests).
std::string tar_header(std::string_view name, char type, std::uint64_t size);

}  // namespace vorb::base
