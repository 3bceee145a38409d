#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_pypi(const PypiCommand& command) {
  const char* name = std::holds_alternative<PypiKey>(command)        ? "pypi key"
                     : std::holds_alternative<PypiPackages>(command) ? "pypi packages"
                                                                     : "pypi setup";
  throw base::ChainedError(std::string("`vorb ") + name + "` is not available yet");
}

}  // namespace vorb::cli
