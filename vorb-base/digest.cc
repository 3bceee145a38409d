/*
 * Hex-encoded BLAKE3 and SHA-256 digests of strings, streams and files. Each hasher keeps its
 * library state behind a pointer to a private State, so the header needs neither library. BLAKE3
 * is linked in, while every SHA-256 call goes through function pointers bound from libcrypto into
 * the Libcrypto table that crypto() returns. Both hashers offer the same update and hex members,
 * so the one-shot helpers and the hash_file template drive either the same way: bytes are fed in
 * any slices, then hex is read, and it may be read again after more input.
 */
#include "vorb-base/digest.h"

#include <blake3.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/shared_library.h"

namespace vorb::base {

// Each byte gives two digits, high nibble first: the byte 0xa7 becomes "a7". The output is
// therefore exactly twice the input length, and zero bytes give an empty string.
std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0xf];
  }
  return out;
}

struct Blake3Hasher::State {
  blake3_hasher hasher;
};

Blake3Hasher::Blake3Hasher() : state_(std::make_unique<State>()) {
  blake3_hasher_init(&state_->hasher);
}
Blake3Hasher::~Blake3Hasher() = default;
Blake3Hasher::Blake3Hasher(Blake3Hasher&&) noexcept = default;
Blake3Hasher& Blake3Hasher::operator=(Blake3Hasher&&) noexcept = default;

void Blake3Hasher::update(const void* data, std::size_t size) {
  blake3_hasher_update(&state_->hasher, data, size);
}
void Blake3Hasher::update(std::string_view data) { update(data.data(), data.size()); }

std::string Blake3Hasher::hex() const {
  // blake3_hasher_finalize reads the hasher without changing it, which lets hex be const and be
  // called between updates.
  unsigned char out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&state_->hasher, out, sizeof out);
  return to_hex(out, sizeof out);
}

namespace {

// OpenSSL's digest functions, loaded on the first SHA-256: only self update checks a download's
// SHA-256, and linking libcrypto into the program would have every start (the filter's, twice per
// page) map and relocate its tables and run its processor probe.
struct Libcrypto {
  static constexpr const char* kSoname = "libcrypto.so.3";
  decltype(&::EVP_sha256) EVP_sha256;
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
  decltype(&::EVP_MD_CTX_copy_ex) EVP_MD_CTX_copy_ex;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;

  explicit Libcrypto(const SharedLibrary& lib) {
    VORB_BIND(lib, EVP_sha256);
    VORB_BIND(lib, EVP_MD_CTX_new);
    VORB_BIND(lib, EVP_MD_CTX_free);
    VORB_BIND(lib, EVP_MD_CTX_copy_ex);
    VORB_BIND(lib, EVP_DigestInit_ex);
    VORB_BIND(lib, EVP_DigestUpdate);
    VORB_BIND(lib, EVP_DigestFinal_ex);
  }
};

const Libcrypto& crypto() { return loaded_library<Libcrypto>(); }

}  // namespace

struct Sha256Hasher::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { crypto().EVP_MD_CTX_free(ctx); }
};

Sha256Hasher::Sha256Hasher() {
  // The library is loaded before any State exists, so a load failure throws before there is a
  // State whose destructor would call into libcrypto.
  const Libcrypto& c = crypto();
  state_ = std::make_unique<State>();
  state_->ctx = c.EVP_MD_CTX_new();
  // If this throws, the already built state_ is still destroyed as a member, and its destructor
  // frees ctx.
  if (state_->ctx == nullptr || c.EVP_DigestInit_ex(state_->ctx, c.EVP_sha256(), nullptr) != 1) {
    throw ChainedError("SHA-256 is not available");
  }
}
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(const void* data, std::size_t size) {
  crypto().EVP_DigestUpdate(state_->ctx, data, size);
}
void Sha256Hasher::update(std::string_view data) { update(data.data(), data.size()); }

std::string Sha256Hasher::hex() const {
  // Finalising consumes a context, so finish a copy and keep ours open for more input.
  const Libcrypto& c = crypto();
  EVP_MD_CTX* copy = c.EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  // EVP_DigestFinal_ex sets size to the digest length, 32 bytes for SHA-256, which EVP_MAX_MD_SIZE
  // bounds.
  unsigned int size = 0;
  if (copy == nullptr || c.EVP_MD_CTX_copy_ex(copy, state_->ctx) != 1 ||
      c.EVP_DigestFinal_ex(copy, out, &size) != 1) {
    // The copy is freed on both paths, and the hasher's own context is untouched either way.
    c.EVP_MD_CTX_free(copy);
    throw ChainedError("SHA-256 failed");
  }
  c.EVP_MD_CTX_free(copy);
  return to_hex(out, size);
}

std::string blake3_hex(std::string_view data) {
  Blake3Hasher h;
  h.update(data);
  return h.hex();
}

std::string sha256_hex(std::string_view data) {
  Sha256Hasher h;
  h.update(data);
  return h.hex();
}

// The result is 71 characters: 7 for the prefix and 64 hex digits.
std::string blake3_digest(std::string_view data) { return "blake3:" + blake3_hex(data); }

namespace {

template <typename Hasher>
std::string hash_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  // This is only a read-ahead hint, and its result is ignored.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Hasher hasher;
  // Large reads keep the SIMD kernels fed with many chunks at a time.
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    // A large file takes seconds to hash: an interrupt is noticed within one read.
    if (interrupted() || work_cancelled()) {
      ::close(fd);
      throw Interrupted();
    }
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A read interrupted by a signal before any data arrives is retried rather than reported.
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int err = errno;
      ::close(fd);
      throw os_error(err);
    }
    // A read of zero means end of file, so an empty file yields the digest of no input.
    if (n == 0) break;
    hasher.update(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return hasher.hex();
}

}  // namespace

std::string blake3_file_hex(const std::filesystem::path& file) {
  return hash_file<Blake3Hasher>(file);
}
std::string sha256_file_hex(const std::filesystem::path& file) {
  return hash_file<Sha256Hasher>(file);
}

}  // namespace vorb::base
