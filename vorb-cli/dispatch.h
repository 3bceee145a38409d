#pragma once

#include "vorb-cli/cli.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

// Runs the one subcommand that `command` names and returns its exit code. A command's error passes
// through unchanged as vorb::base::ChainedError: the process entry prints it.
ExitCode run_command(Command command);

}  // namespace vorb::cli
