#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_mlflow(const MlflowCommand& args) {
  throw base::ChainedError("`vorb mlflow` is not available yet");
}

}  // namespace vorb::cli
