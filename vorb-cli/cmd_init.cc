#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_init(const InitArgs& args) {
  throw base::ChainedError("`vorb init` is not available yet");
}

}  // namespace vorb::cli
