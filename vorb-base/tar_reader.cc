#include "vorb-base/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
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

}  // namespace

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
