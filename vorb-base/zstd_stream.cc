#include "vorb-base/zstd_stream.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "vorb-base/error.h"
#include "vorb-base/interrupt.h"

namespace vorb::base {

namespace {

// What is handed to the compressor at a time: large enough that handing costs nothing beside
// compressing, small enough that the caller reads the next piece while this one is compressed.
constexpr std::size_t kHandOver = std::size_t{128} << 10;

void check(std::size_t code) {
  if (ZSTD_isError(code)) throw ChainedError(ZSTD_getErrorName(code));
}

}  // namespace

// What the caller and the compressor's thread share; it lives until both are done with it.
struct ZstdFileWriter::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::string slot;                   // handed over, not yet taken by the thread
  bool handed = false;                // `slot` holds data to take
  bool busy = false;                  // the thread works on what it took
  bool ending = false;                // the frame is to be ended once the slot is taken
  bool ended = false;                 // the thread has ended the frame and closed the file
  bool abandoned = false;             // the caller is gone: the thread ends after its current step
  std::optional<ChainedError> error;  // the first failure; later data is dropped

  int fd = -1;
  ZSTD_CCtx* cctx = nullptr;
  char buffer[8192];
  std::size_t buffered = 0;

  ~Shared() {
    ZSTD_freeCCtx(cctx);
    if (fd >= 0) ::close(fd);
  }

  void flush_buffer() {
    std::size_t done = 0;
    while (done < buffered) {
      ssize_t n = ::write(fd, buffer + done, buffered - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw os_error(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    buffered = 0;
  }

  void compress(std::string_view data) {
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    while (in.pos < in.size) {
      ZSTD_outBuffer out{buffer, sizeof buffer, buffered};
      check(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_continue));
      buffered = out.pos;
      if (buffered == sizeof buffer) flush_buffer();
    }
  }

  void end_frame() {
    // An empty ZSTD_e_end after the data: the frame was begun without a known size, so its header
    // records none.
    ZSTD_inBuffer in{nullptr, 0, 0};
    for (;;) {
      ZSTD_outBuffer out{buffer, sizeof buffer, buffered};
      std::size_t left = ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end);
      check(left);
      buffered = out.pos;
      if (left == 0) break;
      flush_buffer();
    }
    flush_buffer();
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0) throw os_error(errno);
  }

  // The thread's loop: takes each piece handed over and compresses it, then ends the frame.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return handed || ending || abandoned; });
      if (abandoned) return;
      const bool end = !handed;  // the last piece is taken before the frame ends
      std::string data;
      data.swap(slot);
      handed = false;
      busy = true;
      const bool failed = error.has_value();
      lock.unlock();
      changed.notify_all();
      std::optional<ChainedError> met;
      if (!failed) {
        try {
          end ? end_frame() : compress(data);
        } catch (ChainedError& e) {
          met = std::move(e);
        }
      }
      lock.lock();
      busy = false;
      if (met && !error) error = std::move(met);
      if (end) ended = true;
      changed.notify_all();
      if (end) return;
    }
  }

  // Waits until `done` holds, checking for an interrupt in between; throws the thread's error.
  template <typename Done>
  void wait(std::unique_lock<std::mutex>& lock, Done done) {
    while (!done() && !error) {
      // An interrupt wakes nothing here, so it is looked for at a fine grain.
      changed.wait_for(lock, std::chrono::milliseconds(10));
      if (!done() && !error) {
        lock.unlock();
        throw_if_interrupted();
        lock.lock();
      }
    }
    if (error) throw *error;
  }
};

ZstdFileWriter::ZstdFileWriter(const std::filesystem::path& file, int level)
    : shared_(std::make_shared<Shared>()) {
  shared_->fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (shared_->fd < 0) throw os_error(errno);
  shared_->cctx = ZSTD_createCCtx();
  if (shared_->cctx == nullptr) throw ChainedError("out of memory for the zstd compressor");
  check(ZSTD_CCtx_setParameter(shared_->cctx, ZSTD_c_compressionLevel, level));
  // The thread holds the shared state too, so that it may outlive this object.
  try {
    std::thread([shared = shared_] { shared->run(); }).detach();
  } catch (const std::system_error& e) {
    throw ChainedError(e.code().message());
  }
}

ZstdFileWriter::~ZstdFileWriter() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
  }
  shared_->changed.notify_all();
}

void ZstdFileWriter::hand_over() {
  std::unique_lock lock(shared_->mutex);
  shared_->wait(lock, [&] { return !shared_->handed; });
  shared_->slot.swap(pending_);
  shared_->handed = true;
  pending_.clear();
  lock.unlock();
  shared_->changed.notify_all();
}

void ZstdFileWriter::write(std::string_view data) {
  while (!data.empty()) {
    const std::size_t take = std::min(data.size(), kHandOver - pending_.size());
    pending_.append(data.substr(0, take));
    data.remove_prefix(take);
    if (pending_.size() == kHandOver) hand_over();
  }
}

void ZstdFileWriter::sync() {
  if (!pending_.empty()) hand_over();
  std::unique_lock lock(shared_->mutex);
  shared_->wait(lock, [&] { return !shared_->handed && !shared_->busy; });
}

void ZstdFileWriter::finish() {
  sync();
  std::unique_lock lock(shared_->mutex);
  shared_->ending = true;
  shared_->changed.notify_all();
  shared_->wait(lock, [&] { return shared_->ended; });
}

}  // namespace vorb::base
