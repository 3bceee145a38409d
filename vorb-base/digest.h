#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorb::base {

// Lower-case hexadecimal form of `size` bytes.
std::string to_hex(const unsigned char* data, std::size_t size);

// Streaming BLAKE3 (the official C implementation, 256-bit output).
class Blake3Hasher {
 public:
  Blake3Hasher();
  ~Blake3Hasher();
  Blake3Hasher(Blake3Hasher&&) noexcept;
  Blake3Hasher& operator=(Blake3Hasher&&) noexcept;

  void update(std::string_view data);
  void update(const void* data, std::size_t size);
  // The 64 lower-case hexadecimal digits of the hash of everything fed so far. The hasher stays
  // usable: more input may follow.
  std::string hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Streaming SHA-256 (OpenSSL's libcrypto, loaded on first use). Throws ChainedError "cannot load
// libcrypto.so.3" when the library is missing.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

  void update(std::string_view data);
  void update(const void* data, std::size_t size);
  // The 64 lower-case hexadecimal digits of the hash of everything fed so far.
  std::string hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string blake3_hex(std::string_view data);
std::string sha256_hex(std::string_view data);

// Hashes a file's contents, read in chunks. Throws ChainedError with the system's error (no
// context) when the file cannot be opened or read, and Interrupted (interrupt.h) when an interrupt
// arrives meanwhile.
std::string blake3_file_hex(const std::filesystem::path& file);
std::string sha256_file_hex(const std::filesystem::path& file);

// "blake3:" followed by the BLAKE3 hex digits: the content digest form of manifests and packages.
std::string blake3_digest(std::string_view data);

}  // namespace vorb::base
