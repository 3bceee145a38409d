/*
 * Drives the local container engine for the registry commands. detect_container_engine picks
 * Docker or Podman, and engine_login and engine_logout run that engine with the terminal's
 * streams. registry_credentials_text builds the printout for logging in by hand. The registry and
 * user texts from the hub pass check_engine_word before they become command-line words, and every
 * printed text passes through one_line.
 */
#include "vorb-cli/hub/container_engine.h"

#include "vorb-base/error.h"
#include "vorb-base/process.h"
#include "vorb-base/strict_json.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

// Any ChainedError from run_capture counts as the program not starting.
bool can_start(std::string_view program) {
  try {
    base::run_capture(base::ProcessCommand(std::string(program)).arg("--version"));
    return true;
  } catch (const base::ChainedError&) {
    return false;
  }
}

// The registry address and user name come from the hub and go to the engine as words of its
// command line; one beginning with "-" would be read as an option, so it is refused.
void check_engine_word(std::string_view what, std::string_view word) {
  // An empty word is refused as well. The message shows the word through debug_quote and one_line,
  // so it stays on a single line.
  if (word.empty() || word.front() == '-') {
    throw base::ChainedError("the hub's registry " + std::string(what) + " " +
                             one_line(base::debug_quote(word)) +
                             " can't be passed to the container engine");
  }
}

}  // namespace

std::optional<ContainerEngine> detect_container_engine(std::optional<ContainerEngine> choice) {
  if (choice) return choice;
  // Docker is tried first, so when both start, Docker is used.
  for (ContainerEngine engine : {ContainerEngine::Docker, ContainerEngine::Podman}) {
    if (can_start(value_name(engine))) return engine;
  }
  return std::nullopt;
}

void engine_login(ContainerEngine engine, const std::string& registry, const std::string& username,
                  const std::string& password) {
  check_engine_word("address", registry);
  check_engine_word("user name", username);
  const std::string name(value_name(engine));
  base::ProcessCommand command(name);
  command.arg("login").arg(registry).arg("--username").arg(username).arg("--password-stdin");
  // The password goes on standard input rather than as an argument, which keeps it out of the
  // process's argument list, where other local users can read it.
  command.stdin_data(password);
  base::ExitStatus status;
  try {
    status = base::run_inherit(command);
  } catch (const base::SpawnError& e) {
    throw base::ChainedError(e.message()).context("running " + name + " login");
  }
  if (!status.success()) throw base::ChainedError(name + " login failed");
}

bool engine_logout(ContainerEngine engine, const std::string& host) {
  check_engine_word("address", host);
  const std::string name(value_name(engine));
  base::ProcessCommand command(name);
  command.arg("logout").arg(host).stdin_inherit();
  try {
    return base::run_inherit(command).success();
  } catch (const base::SpawnError& e) {
    throw base::ChainedError(e.message()).context("running " + name + " logout");
  }
}

std::string registry_credentials_text(std::string_view registry, std::string_view username,
                                      std::string_view password, std::string_view access) {
  std::string r(registry), u(username);
  // The registry and user name are shell-quoted for the example command, and each piece is put on
  // one line, so a line feed in a hub text can't add a line or a command. The example reads the
  // password from $PASSWORD instead of putting it in the command.
  return "registry: " + one_line(r) + "\nusername: " + one_line(u) +
         "\npassword: " + one_line(password) + "\n(" + one_line(access) +
         ")\n\n  echo \"$PASSWORD\" | docker login " + one_line(shell_quote(r)) + " --username " +
         one_line(shell_quote(u)) + " --password-stdin\n";
}

}  // namespace vorb::cli
