#include "vorb-base/digest.h"

#include <blake3.h>
#include <fcntl.h>
// SHA256_* are deprecated in OpenSSL 3 in favour of EVP, but stay supported.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "vorb-base/error.h"

namespace vorb::base {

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
  unsigned char out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&state_->hasher, out, sizeof out);
  return to_hex(out, sizeof out);
}

// The low-level interface: EVP would pull OpenSSL's provider and object tables into the program,
// whose relocation every start pays for.
struct Sha256Hasher::State {
  SHA256_CTX ctx;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  if (SHA256_Init(&state_->ctx) != 1) throw ChainedError("SHA-256 is not available");
}
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(const void* data, std::size_t size) {
  SHA256_Update(&state_->ctx, data, size);
}
void Sha256Hasher::update(std::string_view data) { update(data.data(), data.size()); }

std::string Sha256Hasher::hex() const {
  // Finalising consumes a context, so finish a copy and keep ours open for more input.
  SHA256_CTX copy = state_->ctx;
  unsigned char out[SHA256_DIGEST_LENGTH];
  if (SHA256_Final(out, &copy) != 1) throw ChainedError("SHA-256 failed");
  return to_hex(out, sizeof out);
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

std::string blake3_digest(std::string_view data) { return "blake3:" + blake3_hex(data); }

namespace {

template <typename Hasher>
std::string hash_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Hasher hasher;
  // Large reads keep the SIMD kernels fed with many chunks at a time.
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw os_error(err);
    }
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
