#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_preview(const PreviewArgs& args) {
  throw base::ChainedError("`vorb preview` is not available yet");
}

}  // namespace vorb::cli
