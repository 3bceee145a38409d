#pragma once

#include "vorb-cli/cli.h"

namespace vorb::cli {

// The process exit status a command hands back when it ran to its end. A command that cannot go on
// throws vorb::base::ChainedError instead; the process entry prints it once and exits with 1.
enum class ExitCode : int {
  Success = 0,  // the command did its job
  Failure =
      1,  // it ran to its end but reports failure (a failed build, check, draft or doctor run)
};

// One body per subcommand, in the order of the `Command` variants (vorb-cli/cli.h). Each returns
// its exit code or throws vorb::base::ChainedError with its own context; none prints its fatal
// error.
ExitCode cmd_init(const InitArgs& args);
ExitCode cmd_preview(const PreviewArgs& args);
ExitCode cmd_build(const BuildArgs& args);
ExitCode cmd_check(const CheckArgs& args);
ExitCode cmd_publish(const PublishArgs& args);
ExitCode cmd_doctor(const DoctorArgs& args);
ExitCode cmd_login(const LoginArgs& args);
ExitCode cmd_logout(const HubArgs& args);
ExitCode cmd_whoami(const HubArgs& args);
ExitCode cmd_pypi(const PypiCommand& args);
ExitCode cmd_registry(const RegistryCommand& args);
ExitCode cmd_mlflow(const MlflowCommand& args);
ExitCode cmd_self(const SelfCommand& args);
ExitCode cmd_sync_extension(const SyncExtension& args);
ExitCode cmd_filter(const Filter& args);
ExitCode cmd_schema(const Schema& args);

}  // namespace vorb::cli
