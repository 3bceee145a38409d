#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_login(const LoginArgs& args) {
  throw base::ChainedError("`vorb login` is not available yet");
}

}  // namespace vorb::cli
