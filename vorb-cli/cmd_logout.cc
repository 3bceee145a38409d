#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_logout(const HubArgs& args) {
  throw base::ChainedError("`vorb logout` is not available yet");
}

}  // namespace vorb::cli
