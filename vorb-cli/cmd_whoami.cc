#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_whoami(const HubArgs& args) {
  throw base::ChainedError("`vorb whoami` is not available yet");
}

}  // namespace vorb::cli
