#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_sync_extension(const SyncExtension& args) {
  throw base::ChainedError("`vorb sync-extension` is not available yet");
}

}  // namespace vorb::cli
