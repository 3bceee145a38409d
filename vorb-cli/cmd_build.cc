#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_build(const BuildArgs& args) {
  throw base::ChainedError("`vorb build` is not available yet");
}

}  // namespace vorb::cli
