#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_self(const SelfCommand& args) {
  throw base::ChainedError("`vorb self update` is not available yet");
}

}  // namespace vorb::cli
