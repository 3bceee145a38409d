#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_registry(const RegistryCommand& command) {
  const char* name =
      std::holds_alternative<RegistryLogin>(command) ? "registry login" : "registry logout";
  throw base::ChainedError(std::string("`vorb ") + name + "` is not available yet");
}

}  // namespace vorb::cli
