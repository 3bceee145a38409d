#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_check(const CheckArgs& args) {
  throw base::ChainedError("`vorb check` is not available yet");
}

}  // namespace vorb::cli
