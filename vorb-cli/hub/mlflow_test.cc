/*
 * Checks host_name and mlflow_env_conflicts with a fake environment built from a map and with
 * files written into a test directory.
 */
#include "vorb-cli/hub/mlflow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

// The map is captured by value, so the returned lookup stays valid after the argument is gone;
// absent names give nullopt.
core::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(HostName, EnvironmentThenFileThenFallback) {
  base::TestDir dir("mlflow");
  dir.write("hostname", "  box-1\n");
  // The environment wins and is trimmed; the file's box-1 is ignored.
  EXPECT_EQ(host_name(env_of({{"HOSTNAME", " laptop\n"}}), dir / "hostname"), "laptop");
  // A blank HOSTNAME gives the fallback instead of reading the file.
  EXPECT_EQ(host_name(env_of({{"HOSTNAME", "  "}}), dir / "hostname"), "this computer");
  EXPECT_EQ(host_name(env_of({}), dir / "hostname"), "box-1");
  EXPECT_EQ(host_name(env_of({}), dir / "missing"), "this computer");
}

TEST(MlflowEnvConflicts, NamesSetVariablesAndTheCredentialsFile) {
  base::TestDir dir("mlflow");
  const std::string home = dir.path().string();
  // An empty token and no credentials file give an empty list.
  EXPECT_EQ(mlflow_env_conflicts(env_of({{"MLFLOW_TRACKING_TOKEN", ""}, {"HOME", home}})),
            std::vector<std::string>{});
  dir.write(".mlflow/credentials", "[mlflow]\nmlflow_tracking_password = s\n");
  // Names come in the function's fixed order, username before token, and the file path comes last,
  // whatever order the map holds them in.
  EXPECT_EQ(
      mlflow_env_conflicts(env_of(
          {{"MLFLOW_TRACKING_TOKEN", "t"}, {"MLFLOW_TRACKING_USERNAME", "u"}, {"HOME", home}})),
      (std::vector<std::string>{"MLFLOW_TRACKING_USERNAME", "MLFLOW_TRACKING_TOKEN",
                                (dir / ".mlflow/credentials").string()}));
  // A FIFO in its place adds nothing, at once.
  std::filesystem::remove(dir / ".mlflow/credentials");
  // With no writer, a FIFO would block a plain read, so this check only returns because such a
  // file is not read as a regular file.
  ASSERT_EQ(::mkfifo((dir / ".mlflow/credentials").c_str(), 0600), 0);
  EXPECT_EQ(mlflow_env_conflicts(env_of({{"HOME", home}})), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorb::cli
