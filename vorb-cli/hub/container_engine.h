#pragma once

// The local container engine (Docker or Podman) as the registry commands drive it.

#include <optional>
#include <string>
#include <string_view>

#include "vorb-cli/cli.h"

namespace vorb::cli {

// The engine to use: `choice` when given (nothing is run); else "docker" when `docker --version`
// can be started (whatever its exit code), else "podman" likewise; else none.
std::optional<ContainerEngine> detect_container_engine(std::optional<ContainerEngine> choice);

// Runs "{engine} login {registry} --username {username} --password-stdin" with the password on
// its standard input (its bytes exactly, no line feed) and its output on the terminal. Throws
// "running {engine} login" over a start failure, "{engine} login failed" on a non-zero exit.
void engine_login(ContainerEngine engine, const std::string& registry, const std::string& username,
                  const std::string& password);

// Runs "{engine} logout {host}" with the terminal's streams. Throws "running {engine} logout" over
// a start failure; returns false when it exited with another code than 0.
bool engine_logout(ContainerEngine engine, const std::string& host);

// What `registry login --print` shows on standard output: the registry, username and password
// lines, the access text in parentheses, an empty line and a docker login example.
std::string registry_credentials_text(std::string_view registry, std::string_view username,
                                      std::string_view password, std::string_view access);

}  // namespace vorb::cli
