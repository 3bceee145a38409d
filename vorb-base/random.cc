/*
 * Fills a buffer of the requested size from getrandom and returns it hex-encoded by to_hex.
 */
#include "vorb-base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"

namespace vorb::base {

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so each pass asks only for the rest; zero bytes
  // skips the loop.
  while (got < bytes) {
    ssize_t n = ::getrandom(buffer.data() + got, bytes - got, 0);
    if (n < 0) {
      // A signal that interrupts the call is retried, not thrown.
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  return to_hex(buffer.data(), bytes);
}

}  // namespace vorb::base
