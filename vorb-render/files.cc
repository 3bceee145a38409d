/*
 * Reads and writes whole files with POSIX calls, and each failing call becomes a base::os_error
 * carrying its errno. read_file rejects directories and reads in 64 KiB blocks.
 * write_file_in_place creates or truncates the file, then loops until every byte is written.
 * write_file_atomically writes a sibling temporary through write_file_in_place, renames it over
 * the target, and unlinks it on any failure.
 */
#include "vorb-render/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vorb-base/error.h"

namespace vorb::render {

std::string read_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw base::os_error(errno);
  std::string data;
  struct stat st {};
  // When fstat fails, st stays zero-filled, so neither the directory check nor the reserve applies
  // and reading simply proceeds.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw base::os_error(EISDIR);
  }
  // The size is only a capacity hint; the loop reads until end of file whatever the size turns out
  // to be.
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int err = errno;
      ::close(fd);
      throw base::os_error(err);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

namespace {

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw base::os_error(errno);
    }
    // write may accept fewer bytes than asked, so the written prefix is dropped and the loop sends
    // the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void write_file_in_place(const std::filesystem::path& file, std::string_view data) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw base::os_error(errno);
  try {
    write_all(fd, data);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // A failing close is reported too, since buffered data may not have reached the file.
  if (::close(fd) != 0) throw base::os_error(errno);
}

void write_file_atomically(const std::filesystem::path& file, std::string_view data) {
  std::filesystem::path temp =
      file.parent_path() / ("." + file.filename().string() + ".vorb-" + std::to_string(::getpid()));
  try {
    write_file_in_place(temp, data);
    if (::rename(temp.c_str(), file.c_str()) != 0) throw base::os_error(errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace vorb::render
