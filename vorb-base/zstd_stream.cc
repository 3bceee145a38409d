#include "vorb-base/zstd_stream.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>

#include "vorb-base/error.h"

namespace vorb::base {

namespace {

ZSTD_CCtx* ctx(void* p) { return static_cast<ZSTD_CCtx*>(p); }

void check(std::size_t code) {
  if (ZSTD_isError(code)) throw ChainedError(ZSTD_getErrorName(code));
}

}  // namespace

ZstdFileWriter::ZstdFileWriter(const std::filesystem::path& file, int level) {
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw os_error(errno);
  cctx_ = ZSTD_createCCtx();
  if (cctx_ == nullptr) {
    ::close(fd_);
    throw ChainedError("out of memory for the zstd compressor");
  }
  check(ZSTD_CCtx_setParameter(ctx(cctx_), ZSTD_c_compressionLevel, level));
}

ZstdFileWriter::~ZstdFileWriter() {
  ZSTD_freeCCtx(ctx(cctx_));
  if (fd_ >= 0) ::close(fd_);
}

void ZstdFileWriter::flush_buffer() {
  std::size_t done = 0;
  while (done < buffered_) {
    ssize_t n = ::write(fd_, buffer_ + done, buffered_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  buffered_ = 0;
}

void ZstdFileWriter::write(std::string_view data) {
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  while (in.pos < in.size) {
    ZSTD_outBuffer out{buffer_, sizeof buffer_, buffered_};
    check(ZSTD_compressStream2(ctx(cctx_), &out, &in, ZSTD_e_continue));
    buffered_ = out.pos;
    if (buffered_ == sizeof buffer_) flush_buffer();
  }
}

void ZstdFileWriter::finish() {
  // An empty ZSTD_e_end after the data: the frame was begun without a known size, so its header
  // records none.
  ZSTD_inBuffer in{nullptr, 0, 0};
  for (;;) {
    ZSTD_outBuffer out{buffer_, sizeof buffer_, buffered_};
    std::size_t left = ZSTD_compressStream2(ctx(cctx_), &out, &in, ZSTD_e_end);
    check(left);
    buffered_ = out.pos;
    if (left == 0) break;
    flush_buffer();
  }
  flush_buffer();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw os_error(errno);
}

}  // namespace vorb::base
