#include "vorb-render/package.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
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

constexpr std::string_view kFolder = "the build folder";

[[noreturn]] void changed_while_packed(const std::string& name, std::string_view problem) {
  throw ChainedError("the build folder changed while it was packed: " +
                     base::escape_control(name, base::LineBreaks::kEscape) + std::string(problem));
}

// Hands the contents of `file` to the tar writer in pieces as they are read, hashing them on the
// way, so that a file of any size costs one buffer and one read: its size is taken when it is
// opened, and a file that then grows or shrinks fails the package (TarWriter) rather than leave it
// with other bytes than its header says. With `written`, the file must be listed there with its
// size and digest. Returns the file's stamp while it was read.
base::InodeStamp add_file_streamed(
    base::TarWriter& tar, base::ZstdFileWriter& zstd, const fs::path& file, const std::string& name,
    const BuildListing* written,
    const std::function<void(const std::string&, const std::function<void()>&)>& write_step) {
  // Not blocking: a pipe put in a file's place must not hold the build.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) changed_while_packed(name, " is not a regular file");
    throw std::move(base::os_error(errno).context("reading " + name));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::move(base::os_error(errno).context("reading " + name));
  if (!S_ISREG(st.st_mode)) changed_while_packed(name, " is not a regular file");
  // The file's change time moves with the clock's tick: a write within the tick of the last one
  // would leave its stamp as it is. It is read once that tick is over, so that any later write
  // shows in its stamp. (A tick is at most 10 ms; a change time ahead of the clock, after the
  // clock was set back, is not waited for.)
  for (int waited = 0; waited < 20; ++waited) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec ||
        (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) {
      break;
    }
    ::usleep(1000);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const WrittenFile* expected = nullptr;
  if (written) {
    auto listed = written->find(name);
    if (listed == written->end())
      throw ChainedError(listing_problem(kFolder, name, " is not the build's"));
    if (listed->second.size != size) {
      throw ChainedError(listing_problem(kFolder, name,
                                         " has " + std::to_string(size) +
                                             " bytes where the build wrote " +
                                             std::to_string(listed->second.size)));
    }
    expected = &listed->second;
  }
  // A file that cannot be read is named as such, not as a failure to write the package; a
  // failure to write a piece (a full disk) stays one.
  struct ReadFailed {};
  struct SinkFailed {};
  std::optional<ChainedError> read_error, sink_error;
  base::Blake3Hasher hasher;
  try {
    write_step("adding " + name, [&] {
      try {
        tar.add_file(base::utf8_lossy(name), size, [&](const base::TarWriter::Sink& sink) {
          try {
            base::read_pieces(fd, [&](std::string_view piece) {
              base::throw_if_interrupted();
              hasher.update(piece);
              try {
                sink(piece);
              } catch (const base::Interrupted&) {
                throw;  // the compressor's wait was interrupted: an interrupt, not a full disk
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
        // Whatever writing this file's bytes meets is told as adding it.
        zstd.sync();
      } catch (const SinkFailed&) {
        throw std::move(*sink_error);
      }
    });
  } catch (const ReadFailed&) {
    throw std::move(read_error->context("reading " + name));
  }
  // The bytes hashed are the file's only when nothing wrote it while they were read.
  struct stat after {};
  if (::fstat(fd, &after) != 0 || base::inode_stamp(after) != base::inode_stamp(st)) {
    changed_while_packed(name, " was written or replaced");
  }
  if (expected && "blake3:" + hasher.hex() != expected->hash) {
    throw ChainedError(listing_problem(kFolder, name, " has other bytes than the build wrote"));
  }
  return base::inode_stamp(st);
}

}  // namespace

std::string write_package_file(const fs::path& build_dir, const fs::path& file,
                               const fs::path& package, const BuildListing* written,
                               PackedFiles* packed) {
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
  std::size_t listed = 0;
  for (const std::string& name : names) {
    base::throw_if_interrupted();
    base::InodeStamp stamp =
        add_file_streamed(tar, *zstd, build_dir / name, name, written, write_step);
    if (packed) packed->emplace(name, stamp);
    ++listed;
  }
  if (written && listed != written->size()) {
    for (const auto& [name, file_written] : *written) {
      if (!std::binary_search(names.begin(), names.end(), name, package_path_less)) {
        throw ChainedError(listing_problem(kFolder, name, " is missing"));
      }
    }
  }
  write_step("finishing the package", [&] {
    tar.finish();
    zstd->finish();
  });
  base::throw_if_interrupted();  // an interrupted run makes no package, not even a whole one
  return "blake3:" + base::blake3_file_hex(file);
}

std::string write_build_package(const fs::path& build_dir, const fs::path& package,
                                const BuildListing* written, PackedFiles* packed) {
  base::TempSibling temp(package);
  std::string digest = write_package_file(build_dir, temp.path(), package, written, packed);
  std::error_code ec;
  fs::rename(temp.path(), package, ec);
  if (ec) throw ChainedError(ec.message()).context("creating " + package.string());
  return digest;
}

}  // namespace vorb::render
