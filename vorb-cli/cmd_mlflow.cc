#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_mlflow(const MlflowCommand& command) {
  const char* name =
      std::holds_alternative<MlflowLogin>(command) ? "mlflow login" : "mlflow logout";
  throw base::ChainedError(std::string("`vorb ") + name + "` is not available yet");
}

}  // namespace vorb::cli
