/*
 * Runs the init command by handing its arguments to init_project.
 */
#include "vorb-cli/commands.h"
#include "vorb-cli/init.h"

namespace vorb::cli {

ExitCode cmd_init(const InitArgs& args) { return init_project(args); }

}  // namespace vorb::cli
