#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorb-core/diagnostic.h"
#include "vorb-core/math.h"

namespace vorb::render {

// A Warning about `file` (project-relative, "/" separated), or about no file.
core::Diagnostic make_diagnostic(std::optional<std::string> file, std::string message);

// A Warning at "_freeze": copying the renderer's freeze files back into the project failed.
core::Diagnostic freeze_diagnostic(std::string message);

// Appends an Error at "vorb.toml" with `message` and returns the empty maths setup, with which the
// build goes on.
core::MathSetup math_setup_diagnostic(std::vector<core::Diagnostic>& diagnostics,
                                      std::string message);

}  // namespace vorb::render
