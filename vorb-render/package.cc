#include "vorb-render/package.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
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

// Hands the contents of `file` to the tar writer in pieces as they are read, so that a file of any
// size costs one buffer: its size is taken when it is opened, and a file that then grows or shrinks
// fails the package (TarWriter) rather than leave it with other bytes than its header says.
std::uint64_t add_file_streamed(
    base::TarWriter& tar, const fs::path& file, const std::string& name,
    const std::function<void(const std::string&, const std::function<void()>&)>& write_step) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw std::move(base::os_error(errno).context("reading " + name));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::move(base::os_error(errno).context("reading " + name));
  // A file that cannot be read is named as such, not as a failure to write the package; a
  // failure to write a piece (a full disk) stays one.
  struct ReadFailed {};
  struct SinkFailed {};
  std::optional<ChainedError> read_error, sink_error;
  try {
    write_step("adding " + name, [&] {
      try {
        tar.add_file(base::utf8_lossy(name), static_cast<std::uint64_t>(st.st_size),
                     [&](const base::TarWriter::Sink& sink) {
                       try {
                         base::read_pieces(fd, [&](std::string_view piece) {
                           // Level 19 takes seconds for a large file: an interrupt is noticed
                           // within one piece.
                           base::throw_if_interrupted();
                           try {
                             sink(piece);
                           } catch (ChainedError& e) {
                             sink_error = std::move(e);
                             throw SinkFailed{};
                           }
                         });
                       } catch (const base::Interrupted&) {
                         throw;
                       } catch (const SinkFailed&) {
                         throw;
                       } catch (ChainedError& e) {
                         read_error = std::move(e);
                         throw ReadFailed{};
                       }
                     });
      } catch (const SinkFailed&) {
        throw std::move(*sink_error);
      }
    });
  } catch (const ReadFailed&) {
    throw std::move(read_error->context("reading " + name));
  }
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::string write_package_file(const fs::path& build_dir, const fs::path& file,
                               const fs::path& package, BuildListing* packed) {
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
  base::TarWriter tar([&](std::string_view bytes) { zstd->write(bytes); });
  for (const std::string& name : names) {
    base::throw_if_interrupted();
    std::uint64_t size = add_file_streamed(tar, build_dir / name, name, write_step);
    if (packed) packed->emplace(name, size);
  }
  write_step("finishing the package", [&] {
    tar.finish();
    zstd->finish();
  });
  base::throw_if_interrupted();  // an interrupted run makes no package, not even a whole one
  return "blake3:" + base::blake3_file_hex(file);
}

std::string write_build_package(const fs::path& build_dir, const fs::path& package,
                                BuildListing* packed) {
  base::TempSibling temp(package);
  std::string digest = write_package_file(build_dir, temp.path(), package, packed);
  std::error_code ec;
  fs::rename(temp.path(), package, ec);
  if (ec) throw ChainedError(ec.message()).context("creating " + package.string());
  return digest;
}

}  // namespace vorb::render
