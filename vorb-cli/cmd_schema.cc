#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_schema(const Schema& args) {
  throw base::ChainedError("`vorb schema` is not available yet");
}

}  // namespace vorb::cli
