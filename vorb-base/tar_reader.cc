#include "vorb-base/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "vorb-base/error.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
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

  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), fd, 8192) != ARCHIVE_OK) {
    throw ChainedError(archive_message(reader.get()));
  }
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK);

  bool first = true;
  while (true) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) throw ChainedError(archive_message(reader.get()));
    if (first && archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
      throw ChainedError("the archive is not gzip-compressed");
    }
    first = false;
    archive_entry_set_pathname(entry, confined(root, archive_entry_pathname(entry)).c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      archive_entry_set_hardlink(entry, confined(root, link).c_str());
    }
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      throw ChainedError(archive_message(writer.get()));
    }
    if (archive_entry_size(entry) > 0) {
      const void* block;
      size_t size;
      la_int64_t offset;
      while ((rc = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          throw ChainedError(archive_message(writer.get()));
        }
      }
      if (rc != ARCHIVE_EOF) throw ChainedError(archive_message(reader.get()));
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      throw ChainedError(archive_message(writer.get()));
    }
  }
  if (first && archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
    throw ChainedError("the archive is not gzip-compressed");
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    throw ChainedError(archive_message(writer.get()));
  }
}

}  // namespace vorb::base
