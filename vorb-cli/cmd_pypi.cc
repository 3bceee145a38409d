#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_pypi(const PypiCommand& args) {
  throw base::ChainedError("`vorb pypi` is not available yet");
}

}  // namespace vorb::cli
