#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorb-core/config.h"

namespace vorb::core {

// The project's macros in the form the maths converter consumes; travels to the filter as JSON in
// VORB_MATH.
struct MathSetup {
  // (name without its leading backslash, definition as written), in the order of the settings keys.
  std::vector<std::pair<std::string, std::string>> macros;
  // The whole text of math.macros_file, unchanged; empty without one.
  std::string preamble;

  bool operator==(const MathSetup&) const = default;
};

// The setup of a validated project: `math.macros` in key order and the macros file read relative to
// `project_dir`. Throws ChainedError "math.macros_file `{}`: {}" when the file cannot be read as
// UTF-8, or when it resolves to a place outside `project_dir` (through a link, say).
MathSetup build_math_setup(const std::filesystem::path& project_dir, const ProjectConfig& config);

// The filter's setup: VORB_MATH when set (a malformed value throws "VORB_MATH: ..."), otherwise the
// nearest vorb.toml file from `start_dir` upwards (lexically; an empty path is the working
// directory), decoded and built; the empty setup when there is none. Errors are thrown as
// ChainedError holding one line of text.
MathSetup load_math_setup(const std::filesystem::path& start_dir);

// The same, with the value of VORB_MATH given (none: the variable is not set).
MathSetup load_math_setup(const std::filesystem::path& start_dir,
                          const std::optional<std::string>& vorb_math);

// Reads the JSON form (an object with "macros" and "preamble", or the array [macros, preamble]).
// Throws ChainedError with the reader's message and its line and column.
MathSetup parse_math_setup(std::string_view json);

// Compact JSON: {"macros":[["R","\\mathbb{R}"]],"preamble":""}.
std::string serialize_math_setup(const MathSetup& setup);

}  // namespace vorb::core
