#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_publish(const PublishArgs& args) {
  throw base::ChainedError("`vorb publish` is not available yet");
}

}  // namespace vorb::cli
