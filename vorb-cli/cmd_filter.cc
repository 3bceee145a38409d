#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_filter(const Filter& args) {
  throw base::ChainedError("`vorb filter` is not available yet");
}

}  // namespace vorb::cli
