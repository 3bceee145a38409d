#pragma once

// The pieces of the MLflow commands that need no hub: the machine name in key names and the
// settings that would make MLflow ignore the netrc.

#include <filesystem>
#include <string>
#include <vector>

#include "vorb-core/home.h"

namespace vorb::cli {

// HOSTNAME trimmed ("this computer" when blank); without it /etc/hostname (`hostname_file`)
// trimmed when not empty; else "this computer".
std::string host_name(const core::EnvLookup& env = core::process_env,
                      const std::filesystem::path& hostname_file = "/etc/hostname");

// The names of MLFLOW_TRACKING_USERNAME, MLFLOW_TRACKING_PASSWORD and MLFLOW_TRACKING_TOKEN when
// set and not empty, then the path of $HOME/.mlflow/credentials when it mentions
// mlflow_tracking_username or mlflow_tracking_password. Values are never shown.
std::vector<std::string> mlflow_env_conflicts(const core::EnvLookup& env = core::process_env);

}  // namespace vorb::cli
