/*
 * Finds the machine name used in key names and the MLflow credential settings that would override
 * the netrc. host_name tries a valid UTF-8 HOSTNAME, then the hostname file, then a fixed phrase.
 * mlflow_env_conflicts lists tracking variables that aren't empty and a credentials file under
 * HOME that mentions a username or password key. Both read the environment through an EnvLookup,
 * so tests can supply their own.
 */
#include "vorb-cli/hub/mlflow.h"

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/secret_file.h"
#include "vorb-base/unicode.h"

namespace vorb::cli {

std::string host_name(const core::EnvLookup& env, const std::filesystem::path& hostname_file) {
  // A set but blank HOSTNAME still wins over the file and gives the fallback; invalid UTF-8 falls
  // through to the file.
  if (auto name = env("HOSTNAME"); name && base::is_valid_utf8(*name)) {
    std::string_view trimmed = base::trim_white_space(*name);
    return trimmed.empty() ? "this computer" : std::string(trimmed);
  }
  // A missing or unreadable file throws ChainedError, which is swallowed so the fallback applies.
  try {
    std::string text = base::read_utf8_file(hostname_file);
    std::string_view trimmed = base::trim_white_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
  } catch (const base::ChainedError&) {
  }
  return "this computer";
}

std::vector<std::string> mlflow_env_conflicts(const core::EnvLookup& env) {
  std::vector<std::string> found;
  for (const char* name :
       {"MLFLOW_TRACKING_USERNAME", "MLFLOW_TRACKING_PASSWORD", "MLFLOW_TRACKING_TOKEN"}) {
    if (auto value = env(name); value && !value->empty()) found.emplace_back(name);
  }
  if (auto home = env("HOME")) {
    const std::filesystem::path file = std::filesystem::path(*home) / ".mlflow" / "credentials";
    try {
      // Read only as a regular file: a FIFO put there would block the command for ever.
      const auto read = base::read_regular_file(base::follow_symlinks(file));
      const std::string text = read && base::is_valid_utf8(read->bytes) ? read->bytes : "";
      if (text.find("mlflow_tracking_username") != std::string::npos ||
          text.find("mlflow_tracking_password") != std::string::npos) {
        found.push_back(file.string());
      }
    } catch (const base::ChainedError&) {
    }
  }
  return found;
}

}  // namespace vorb::cli
