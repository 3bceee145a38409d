#include "vorb-render/package.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/owned_path.h"
#include "vorb-base/tar_writer.h"
#include "vorb-base/unicode.h"
#include "vorb-base/walk.h"
#include "vorb-base/zstd_stream.h"

namespace vorb::render {

namespace fs = std::filesystem;
using base::ChainedError;

bool package_path_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    if (i > a.size()) return j <= b.size();  // `a` ran out: less unless `b` did too
    if (j > b.size()) return false;
    std::size_t ei = std::min(a.find('/', i), a.size());
    std::size_t ej = std::min(b.find('/', j), b.size());
    int c = std::string_view(a).substr(i, ei - i).compare(std::string_view(b).substr(j, ej - j));
    if (c != 0) return c < 0;
    i = ei + 1;
    j = ej + 1;
  }
}

namespace {

std::string read_whole(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw base::os_error(errno);
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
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

}  // namespace

std::string write_package_file(const fs::path& build_dir, const fs::path& file,
                               const fs::path& package) {
  const fs::path file_norm = file.lexically_normal(), package_norm = package.lexically_normal();
  std::vector<std::string> names;
  base::walk_directory(
      build_dir, base::FollowLinks::No,
      [&](const base::WalkEntry& e) {
        const fs::path path = fs::path(e.path).lexically_normal();
        if (e.type == base::EntryType::File && path != file_norm && path != package_norm) {
          names.push_back(e.relative);
        }
        return base::WalkAction::Continue;
      },
      [&](const base::WalkError& e) {
        // A package without one of the build's files must never pass for a complete one.
        throw ChainedError(e.code.message()).context("listing " + e.path.string());
      });
  std::sort(names.begin(), names.end(), package_path_less);

  std::optional<base::ZstdFileWriter> zstd;
  try {
    zstd.emplace(file, 19);
  } catch (ChainedError& e) {
    throw std::move(e.context("creating " + package.string()));
  }
  // Every failure to write names the file being written.
  auto write_step = [&](const std::string& step, auto&& f) {
    base::with_context("writing " + file.string(), [&] { base::with_context(step, f); });
  };
  // Level 19 takes seconds for a large file: the input goes in slices, so an interrupt is noticed
  // within one slice.
  base::TarWriter tar([&](std::string_view bytes) {
    constexpr std::size_t kSlice = 256 << 10;
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
      base::throw_if_interrupted();
      zstd->write(bytes.substr(at, kSlice));
    }
  });
  for (const std::string& name : names) {
    base::throw_if_interrupted();
    std::string data;
    try {
      data = read_whole(build_dir / name);
    } catch (ChainedError& e) {
      throw std::move(e.context("reading " + name));
    }
    write_step("adding " + name, [&] { tar.add_file(base::utf8_lossy(name), data); });
  }
  write_step("finishing the package", [&] {
    tar.finish();
    zstd->finish();
  });
  base::throw_if_interrupted();  // an interrupted run makes no package, not even a whole one
  return "blake3:" + base::blake3_file_hex(file);
}

std::string write_build_package(const fs::path& build_dir, const fs::path& package) {
  base::TempSibling temp(package);
  std::string digest = write_package_file(build_dir, temp.path(), package);
  std::error_code ec;
  fs::rename(temp.path(), package, ec);
  if (ec) throw ChainedError(ec.message()).context("creating " + package.string());
  return digest;
}

}  // namespace vorb::render
