/*
 * Joins error chains for display and turns errno values into errors.
 */
#include "vorb-base/error.h"

#include <cerrno>
#include <cstring>

namespace vorb::base {

std::string ChainedError::display() const {
  std::string out;
  for (const auto& text : chain_) {
    if (!out.empty()) out += ": ";
    out += text;
  }
  return out;
}

const char* ChainedError::what() const noexcept {
  // The text is cached in the mutable member so the returned pointer stays valid until the next
  // call to what or destruction.
  what_ = display();
  return what_.c_str();
}

ChainedError os_error(int err) { return ChainedError(std::strerror(err)); }

bool is_resource_shortage(int err) {
  return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS;
}

}  // namespace vorb::base
