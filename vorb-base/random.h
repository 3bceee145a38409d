#pragma once

#include <cstddef>
#include <string>

namespace vorb::base {

// `bytes` bytes from the system's random source (getrandom), as 2 * `bytes` lower-case
// hexadecimal digits. Throws ChainedError when the system has no randomness to give.
std::string random_hex(std::size_t bytes);

}  // namespace vorb::base
