#include "vorb-base/error.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

ExitCode cmd_doctor(const DoctorArgs& args) {
  throw base::ChainedError("`vorb doctor` is not available yet");
}

}  // namespace vorb::cli
