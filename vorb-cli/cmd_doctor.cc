/*
 * Runs the doctor checks on the given directory and returns their exit code.
 */
#include "vorb-cli/commands.h"
#include "vorb-cli/doctor.h"

namespace vorb::cli {

ExitCode cmd_doctor(const DoctorArgs& args) { return run_doctor(args.dir); }

}  // namespace vorb::cli
