/*
 * Builds the MathSetup the maths filter uses and carries it through JSON. build_math_setup derives
 * the setup from a decoded project config plus an optional macros file read inside the project.
 * serialize_math_setup and parse_math_setup move it through the VORB_MATH variable.
 * load_math_setup prefers that variable and otherwise searches upward for vorb.toml and builds
 * from it.
 */
#include "vorb-core/math.h"

#include <cstdlib>

#include "vorb-base/fs.h"
#include "vorb-base/json_text.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"

namespace vorb::core {
namespace {

namespace fs = std::filesystem;

// Field indices for the read_record callback: 0 is macros and 1 is preamble.
constexpr base::RecordShape kMathSetupShape{"MathSetup", {"macros", "preamble"}};

std::pair<std::string, std::string> read_macro_pair(const base::JsonValue& value) {
  if (value.kind != base::JsonValue::Kind::Array)
    base::throw_invalid_type(value, "a tuple of size 2");
  // A pair must have exactly two elements. ["R"] throws "invalid length 1, expected a tuple of
  // size 2" at the array's end position.
  if (value.elements.size() != 2) {
    throw base::JsonError(
        "invalid length " + std::to_string(value.elements.size()) + ", expected a tuple of size 2",
        value.end);
  }
  return {base::read_json_string(value.elements[0]), base::read_json_string(value.elements[1])};
}

}  // namespace

MathSetup build_math_setup(const fs::path& project_dir, const ProjectConfig& config) {
  MathSetup setup;
  for (const auto& [name, definition] : config.math.macros) {
    // Every leading backslash is stripped: "\R" becomes "R". A name made only of backslashes
    // becomes "".
    std::size_t start = name.find_first_not_of('\\');
    setup.macros.emplace_back(start == std::string::npos ? "" : name.substr(start), definition);
  }
  if (const auto& file = config.math.macros_file) {
    fs::path path = project_dir / fs::path(*file);
    auto fail = [&](const std::string& cause) {
      return base::ChainedError("math.macros_file `" + *file + "`: " + cause);
    };
    // A link out of the project must not pull another file into a build.
    if (!base::stays_inside(project_dir, path)) throw fail("path leaves the project");
    try {
      // Reading is capped at kSettingsFileLimit. Read errors are rethrown with the file name in
      // front.
      setup.preamble = base::read_utf8_file(path, base::kSettingsFileLimit);
    } catch (const base::ChainedError& e) {
      throw fail(e.display());
    }
  }
  return setup;
}

MathSetup parse_math_setup(std::string_view json) {
  base::JsonValue value = base::parse_json(json);
  MathSetup setup;
  auto present = base::read_record(value, kMathSetupShape,
                                   [&](std::size_t field, const base::JsonValue& member) {
                                     if (field == 0) {
                                       // Clearing leaves the macros holding only this member's
                                       // elements.
                                       setup.macros.clear();
                                       base::read_json_array(member, [&](const base::JsonValue& e) {
                                         setup.macros.push_back(read_macro_pair(e));
                                       });
                                     } else {
                                       setup.preamble = base::read_json_string(member);
                                     }
                                   });
  // Whether the needed fields were present is judged from the flags that read_record returned.
  base::require_fields(value, kMathSetupShape, present, present.size());
  return setup;
}

std::string serialize_math_setup(const MathSetup& setup) {
  // Both keys are always written in shape order, so parse_math_setup reads the output back
  // unchanged.
  std::string out = "{\"macros\":[";
  for (std::size_t i = 0; i < setup.macros.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    out += base::json_quote(setup.macros[i].first);
    out += ',';
    out += base::json_quote(setup.macros[i].second);
    out += ']';
  }
  out += "],\"preamble\":";
  out += base::json_quote(setup.preamble);
  out += '}';
  return out;
}

MathSetup load_math_setup(const fs::path& start_dir, const std::optional<std::string>& vorb_math) {
  // A value that is not valid UTF-8 is treated as unset, and the vorb.toml search runs instead.
  if (vorb_math && base::is_valid_utf8(*vorb_math)) {
    try {
      return parse_math_setup(*vorb_math);
    } catch (const base::ChainedError& e) {
      throw base::ChainedError("VORB_MATH: " + e.display());
    }
  }
  std::optional<fs::path> project_dir;
  // The walk is lexical. It stops when parent_path is empty (a relative start) or equals dir (the
  // root). An empty start_dir looks only for "vorb.toml" in the working directory. A directory
  // named vorb.toml does not count.
  for (fs::path dir = start_dir;;) {
    std::error_code ec;
    fs::path candidate = dir / "vorb.toml";
    if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) {
      project_dir = dir;
      break;
    }
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) break;
    dir = parent;
  }
  // Finding no project is not an error: it gives the empty setup.
  if (!project_dir) return MathSetup{};
  std::string text = base::read_utf8_file(*project_dir / "vorb.toml", base::kSettingsFileLimit);
  ProjectConfig config;
  try {
    config = decode_project_config(text);
  } catch (const ConfigError& e) {
    throw base::ChainedError(format_config_error(e));
  }
  return build_math_setup(*project_dir, config);
}

MathSetup load_math_setup(const fs::path& start_dir) {
  const char* value = std::getenv("VORB_MATH");
  // A null from getenv means the variable is unset, which is distinct from an empty value.
  return load_math_setup(start_dir, value ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace vorb::core
