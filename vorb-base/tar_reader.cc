#include "vorb-base/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/error.h"
#include "vorb-base/shared_library.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

// The functions of libarchive this file uses, loaded on the first unpacking: only self update
// unpacks archives, and libarchive brings a dozen libraries of its own.
struct Libarchive {
  static constexpr const char* kSoname = "libarchive.so.13";
  decltype(&::archive_read_new) archive_read_new;
  decltype(&::archive_read_free) archive_read_free;
  decltype(&::archive_read_support_filter_gzip) archive_read_support_filter_gzip;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar;
  decltype(&::archive_read_open_fd) archive_read_open_fd;
  decltype(&::archive_read_next_header) archive_read_next_header;
  decltype(&::archive_read_data_block) archive_read_data_block;
  decltype(&::archive_filter_code) archive_filter_code;
  decltype(&::archive_error_string) archive_error_string;
  decltype(&::archive_write_disk_new) archive_write_disk_new;
  decltype(&::archive_write_disk_set_options) archive_write_disk_set_options;
  decltype(&::archive_write_header) archive_write_header;
  decltype(&::archive_write_data_block) archive_write_data_block;
  decltype(&::archive_write_finish_entry) archive_write_finish_entry;
  decltype(&::archive_write_close) archive_write_close;
  decltype(&::archive_write_free) archive_write_free;
  decltype(&::archive_entry_pathname) archive_entry_pathname;
  decltype(&::archive_entry_set_pathname) archive_entry_set_pathname;
  decltype(&::archive_entry_hardlink) archive_entry_hardlink;
  decltype(&::archive_entry_set_hardlink) archive_entry_set_hardlink;
  decltype(&::archive_entry_size) archive_entry_size;

  explicit Libarchive(const SharedLibrary& lib) {
    VORB_BIND(lib, archive_read_new);
    VORB_BIND(lib, archive_read_free);
    VORB_BIND(lib, archive_read_support_filter_gzip);
    VORB_BIND(lib, archive_read_support_format_tar);
    VORB_BIND(lib, archive_read_open_fd);
    VORB_BIND(lib, archive_read_next_header);
    VORB_BIND(lib, archive_read_data_block);
    VORB_BIND(lib, archive_filter_code);
    VORB_BIND(lib, archive_error_string);
    VORB_BIND(lib, archive_write_disk_new);
    VORB_BIND(lib, archive_write_disk_set_options);
    VORB_BIND(lib, archive_write_header);
    VORB_BIND(lib, archive_write_data_block);
    VORB_BIND(lib, archive_write_finish_entry);
    VORB_BIND(lib, archive_write_close);
    VORB_BIND(lib, archive_write_free);
    VORB_BIND(lib, archive_entry_pathname);
    VORB_BIND(lib, archive_entry_set_pathname);
    VORB_BIND(lib, archive_entry_hardlink);
    VORB_BIND(lib, archive_entry_set_hardlink);
    VORB_BIND(lib, archive_entry_size);
  }
};

const Libarchive& lib() { return loaded_library<Libarchive>(); }

struct ReaderDeleter {
  void operator()(archive* a) const { lib().archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { lib().archive_write_free(a); }
};

std::string archive_message(archive* a) {
  const char* text = lib().archive_error_string(a);
  return text != nullptr ? text : "the archive is damaged";
}

// True when `name` could reach outside the directory it is unpacked into.
bool leaves_directory(std::string_view name) {
  if (name.empty() || name.front() == '/') return true;
  while (!name.empty()) {
    size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    if (part == "..") return true;
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
  }
  return false;
}

// The entry's `name` placed below `root`, after refusing a name that leaves it.
std::string confined(const fs::path& root, const char* name) {
  if (leaves_directory(name)) {
    throw ChainedError("refusing `" + std::string(name) + "`: it points outside the archive");
  }
  return (root / name).string();
}

// The decompressed bytes of a zstd file, read in order.
class ZstdSource {
 public:
  explicit ZstdSource(const fs::path& file)
      : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)),
        open_error_(fd_ < 0 ? errno : 0),
        stream_(ZSTD_createDStream()) {}
  ~ZstdSource() {
    if (fd_ >= 0) ::close(fd_);
    ZSTD_freeDStream(stream_);
  }
  ZstdSource(const ZstdSource&) = delete;
  ZstdSource& operator=(const ZstdSource&) = delete;

  // The errno of a file that could not be opened, else 0.
  int open_error() const { return open_error_; }

  // Fills `out` with the next `size` bytes; false at the end of the data or on any error.
  bool read(char* out, size_t size) {
    if (fd_ < 0 || stream_ == nullptr) return false;
    ZSTD_outBuffer output{out, size, 0};
    while (output.pos < output.size) {
      if (input_.pos == input_.size) {
        ssize_t n;
        while ((n = ::read(fd_, buffer_, sizeof buffer_)) < 0 && errno == EINTR) {
        }
        if (n <= 0) return false;
        input_ = {buffer_, static_cast<size_t>(n), 0};
      }
      if (ZSTD_isError(ZSTD_decompressStream(stream_, &output, &input_))) return false;
    }
    return true;
  }

  bool skip(uint64_t size) {
    char sink[8192];
    while (size > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, sizeof sink));
      if (!read(sink, n)) return false;
      size -= n;
    }
    return true;
  }

 private:
  int fd_;
  int open_error_;
  ZSTD_DStream* stream_;
  char buffer_[65536];
  ZSTD_inBuffer input_{buffer_, 0, 0};
};

// A numeric field of a tar header: octal digits (ended by a NUL or a blank), or GNU's base-256
// form (the first byte's high bit set).
std::optional<uint64_t> header_number(const char* field, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(field);
  uint64_t value = 0;
  if (bytes[0] & 0x80) {
    if ((bytes[0] & 0x7f) != 0) return std::nullopt;  // beyond 64 bits
    for (size_t i = 1; i < size; ++i) {
      if (value >> 56) return std::nullopt;
      value = value << 8 | bytes[i];
    }
    return value;
  }
  size_t i = 0;
  while (i < size && bytes[i] == ' ') ++i;
  bool digits = false;
  for (; i < size && bytes[i] >= '0' && bytes[i] <= '7'; ++i, digits = true) {
    if (value >> 60) return std::nullopt;
    value = value * 8 + (bytes[i] - '0');
  }
  if (!digits || (i < size && bytes[i] != '\0' && bytes[i] != ' ')) return std::nullopt;
  return value;
}

bool header_checksum_holds(const char* header) {
  auto recorded = header_number(header + 148, 8);
  if (!recorded) return false;
  uint64_t sum = 0;
  for (size_t i = 0; i < 512; ++i) {
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  }
  return sum == *recorded;
}

std::string header_text(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

namespace {

// What the pax keywords that GNU tar lets override a header say: an entry's name and size.
struct PaxValues {
  std::optional<std::string> path;
  std::optional<uint64_t> size;
};

// Reads the records ("<length> <keyword>=<value>\n") of a pax extended header into `values`, a
// later record of a keyword replacing an earlier one; `path` is cut at its first NUL, as GNU tar
// reads it. False for a malformed record (GNU tar fails on it too).
bool read_pax_records(std::string_view text, PaxValues& values) {
  while (!text.empty()) {
    if (text.front() == '\0') break;  // the padding after the last record
    uint64_t length = 0;
    auto [digits_end, err] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (err != std::errc() || digits_end == text.data() || length > text.size()) return false;
    const size_t digits = static_cast<size_t>(digits_end - text.data());
    std::string_view record = text.substr(0, static_cast<size_t>(length));
    text.remove_prefix(static_cast<size_t>(length));
    if (record.size() <= digits + 1 || record[digits] != ' ' || record.back() != '\n') return false;
    record = record.substr(digits + 1, record.size() - digits - 2);
    const size_t eq = record.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view keyword = record.substr(0, eq), value = record.substr(eq + 1);
    if (keyword == "path") {
      values.path = std::string(value.substr(0, value.find('\0')));
    } else if (keyword == "size") {
      uint64_t size = 0;
      auto [end, size_err] = std::from_chars(value.data(), value.data() + value.size(), size);
      if (size_err != std::errc() || end != value.data() + value.size()) return false;
      values.size = size;
    }
  }
  return true;
}

}  // namespace

bool stream_zstd_tar_entry(const fs::path& archive, std::string_view name,
                           const std::function<void(std::string_view bytes)>& consume) {
  constexpr size_t kBlock = 512;
  // Far above the longest path the system takes (PATH_MAX, 4096 bytes), so an archive made of
  // files on disk always reads back.
  constexpr uint64_t kLongNameLimit = 65536;
  constexpr uint64_t kPaxHeaderLimit = 1 << 20;
  ZstdSource source(archive);
  if (is_resource_shortage(source.open_error())) throw os_error(source.open_error());
  std::optional<std::string> long_name;
  // As GNU tar reads them: a global header's values hold for every later entry, an extended
  // header's for the next one, overriding the global ones and the entry's own (GNU long) name.
  PaxValues global, next;
  char header[kBlock];
  while (source.read(header, kBlock)) {
    if (std::all_of(header, header + kBlock, [](char c) { return c == 0; })) return false;
    if (std::memcmp(header + 257, "ustar", 5) != 0 || !header_checksum_holds(header)) {
      return false;
    }
    auto size = header_number(header + 124, 12);
    if (!size) return false;
    uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    const char type = header[156];
    if (type == 'L' || type == 'x' || type == 'g') {
      if (*size > (type == 'L' ? kLongNameLimit : kPaxHeaderLimit)) return false;
      std::string text(static_cast<size_t>(padded), '\0');
      if (!source.read(text.data(), text.size())) return false;
      if (type == 'L') {
        long_name = header_text(text.data(), static_cast<size_t>(*size));
      } else if (!read_pax_records(std::string_view(text).substr(0, static_cast<size_t>(*size)),
                                   type == 'g' ? global : next)) {
        return false;
      }
      continue;
    }
    std::string entry = long_name ? *long_name : header_text(header, 100);
    long_name.reset();
    // A POSIX ustar name may continue in the prefix field; GNU headers use it otherwise.
    if (std::memcmp(header + 257, "ustar\0", 6) == 0 && header[345] != 0 && entry.size() <= 100) {
      entry = header_text(header + 345, 155) + "/" + entry;
    }
    if (const auto& path = next.path ? next.path : global.path) entry = *path;
    if (const auto& pax_size = next.size ? next.size : global.size) {
      size = pax_size;
      padded = (*size + kBlock - 1) / kBlock * kBlock;
    }
    next = PaxValues();
    if ((type == '0' || type == '\0') && entry == name) {
      char chunk[64 << 10];
      for (uint64_t left = *size; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof chunk));
        if (!source.read(chunk, n)) return false;
        consume(std::string_view(chunk, n));
        left -= n;
      }
      return true;
    }
    if (!source.skip(padded)) return false;
  }
  return false;
}

std::optional<std::string> read_zstd_tar_entry(const fs::path& archive, std::string_view name,
                                               size_t limit) {
  std::string data;
  struct TooLarge {};
  try {
    if (!stream_zstd_tar_entry(archive, name, [&](std::string_view bytes) {
          if (bytes.size() > limit - data.size()) throw TooLarge{};
          data.append(bytes);
        })) {
      return std::nullopt;
    }
  } catch (const TooLarge&) {
    return std::nullopt;
  }
  return data;
}

void extract_tar_gz(const fs::path& archive_path, const fs::path& dest) {
  int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  // The destination without symbolic links, so that the secure-symlink check, which looks at
  // every component of the paths it is handed, judges only what the archive itself creates.
  const fs::path root = fs::canonical(dest);

  const Libarchive& la = lib();

  std::unique_ptr<archive, ReaderDeleter> reader(la.archive_read_new());
  la.archive_read_support_filter_gzip(reader.get());
  la.archive_read_support_format_tar(reader.get());
  if (la.archive_read_open_fd(reader.get(), fd, 8192) != ARCHIVE_OK) {
    throw ChainedError(archive_message(reader.get()));
  }
  std::unique_ptr<archive, WriterDeleter> writer(la.archive_write_disk_new());
  la.archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK);

  bool first = true;
  while (true) {
    archive_entry* entry = nullptr;
    int rc = la.archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) throw ChainedError(archive_message(reader.get()));
    if (first && la.archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
      throw ChainedError("the archive is not gzip-compressed");
    }
    first = false;
    la.archive_entry_set_pathname(entry, confined(root, la.archive_entry_pathname(entry)).c_str());
    if (const char* link = la.archive_entry_hardlink(entry)) {
      la.archive_entry_set_hardlink(entry, confined(root, link).c_str());
    }
    if (la.archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      throw ChainedError(archive_message(writer.get()));
    }
    if (la.archive_entry_size(entry) > 0) {
      const void* block;
      size_t size;
      la_int64_t offset;
      while ((rc = la.archive_read_data_block(reader.get(), &block, &size, &offset)) ==
             ARCHIVE_OK) {
        if (la.archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          throw ChainedError(archive_message(writer.get()));
        }
      }
      if (rc != ARCHIVE_EOF) throw ChainedError(archive_message(reader.get()));
    }
    if (la.archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      throw ChainedError(archive_message(writer.get()));
    }
  }
  if (first && la.archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
    throw ChainedError("the archive is not gzip-compressed");
  }
  if (la.archive_write_close(writer.get()) != ARCHIVE_OK) {
    throw ChainedError(archive_message(writer.get()));
  }
}

}  // namespace vorb::base
