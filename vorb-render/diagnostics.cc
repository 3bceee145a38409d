/*
 * Builds render diagnostics: warnings about a file or none, warnings placed at "_freeze", and an
 * error at vorb.toml that is appended to a list while an empty MathSetup comes back.
 */
#include "vorb-render/diagnostics.h"

namespace vorb::render {

core::Diagnostic make_diagnostic(std::optional<std::string> file, std::string message) {
  return core::Diagnostic::warning(std::move(message), std::move(file));
}

core::Diagnostic freeze_diagnostic(std::string message) {
  return core::Diagnostic::warning(std::move(message), "_freeze");
}

core::MathSetup math_setup_diagnostic(std::vector<core::Diagnostic>& diagnostics,
                                      std::string message) {
  diagnostics.push_back(core::Diagnostic::error(std::move(message), "vorb.toml"));
  return {};
}

}  // namespace vorb::render
