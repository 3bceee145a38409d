#pragma once

#include <optional>
#include <string>

namespace vorb::core {

enum class Severity { Warning, Error };

// One problem found while building: it does not stop the build; the command prints the list when the
// build returns. `file` is a project-relative path with "/" as separator.
struct Diagnostic {
  std::string message;
  std::optional<std::string> file;
  Severity severity = Severity::Warning;

  static Diagnostic warning(std::string message, std::optional<std::string> file = std::nullopt) {
    return {std::move(message), std::move(file), Severity::Warning};
  }
  static Diagnostic error(std::string message, std::optional<std::string> file = std::nullopt) {
    return {std::move(message), std::move(file), Severity::Error};
  }

  bool operator==(const Diagnostic&) const = default;
};

}  // namespace vorb::core
