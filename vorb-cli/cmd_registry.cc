#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_registry(const RegistryCommand& args) {
  throw base::ChainedError("`vorb registry` is not available yet");
}

}  // namespace vorb::cli
