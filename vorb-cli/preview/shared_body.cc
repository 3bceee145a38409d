#include "vorb-cli/preview/shared_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorb::cli {

std::shared_ptr<const SharedBody> SharedBody::open(const std::filesystem::path& path) {
  // Not blocking on the open itself, so that a pipe put in the build's place cannot hold a worker.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<const SharedBody>(
      new SharedBody(fd, static_cast<std::size_t>(st.st_size), nullptr, {}));
}

std::shared_ptr<const SharedBody> SharedBody::text(std::shared_ptr<const void> owner,
                                                   std::string_view text) {
  return std::shared_ptr<const SharedBody>(new SharedBody(-1, text.size(), std::move(owner), text));
}

SharedBody::~SharedBody() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vorb::cli
