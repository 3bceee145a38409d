#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-core/access.h"
#include "vorb-core/timeout.h"

namespace vorb::core {

enum class ProjectKind { Project, Blog };
enum class BuildImage { Base, Python, Julia, PythonJulia, Cuda };
enum class NetworkService { Mlflow };

// The names of the values as vorb.toml and the JSON records write them ("python-julia", ...).
std::string_view project_kind_name(ProjectKind kind);
std::string_view build_image_name(BuildImage image);
std::string_view network_service_name(NetworkService service);

// [project]: the project's identity. Has no default of its own: a file without it is refused.
struct ProjectSection {
  std::string slug;
  std::string title;
  ProjectKind kind = ProjectKind::Project;
  std::optional<std::string> description;

  bool operator==(const ProjectSection&) const = default;
};

// [access]: defaults for every page of the project.
struct AccessConfig {
  Tier tier = Tier::Private;
  Grants grants;

  bool operator==(const AccessConfig&) const = default;
};

// [build]: how the hub builds the project.
struct BuildConfig {
  BuildImage image = BuildImage::Base;
  bool gpu = false;
  Timeout timeout;
  std::vector<NetworkService> network;

  bool operator==(const BuildConfig&) const = default;
};

// [resources]: links shown in the project sidebar.
struct Resources {
  std::optional<std::string> repo;  // "owner/name"
  std::vector<std::string> mlflow_experiments;
  std::vector<std::string> packages;

  bool operator==(const Resources&) const = default;
};

// [math]: macros for every page's maths. Names are stored as written, a leading backslash included.
struct MathConfig {
  std::map<std::string, std::string> macros;
  std::optional<std::string> macros_file;  // project-relative, as written

  bool operator==(const MathConfig&) const = default;
};

// The parsed vorb.toml.
struct ProjectConfig {
  ProjectSection project;
  AccessConfig access;
  BuildConfig build;
  Resources resources;
  MathConfig math;

  bool operator==(const ProjectConfig&) const = default;
};

// The TOML reader's error: a syntax fault or a record-reader refusal, with where it arose.
struct TomlError {
  std::string message;
  std::string input;                                        // the whole file text
  std::vector<std::string> keys;                            // key path from the root to the fault
  std::optional<std::pair<std::size_t, std::size_t>> span;  // byte range [begin, end) in `input`

  // The full error text: where the fault is (line and column, the line itself, a marker), then the
  // message.
  std::string display() const;
};

// The failure of decode_project_config. Its ChainedError message is the display text ("vorb.toml:
// ...") so it travels up the error chain unchanged.
class ConfigError : public base::ChainedError {
 public:
  enum class Kind { Syntax, Invalid };

  static ConfigError syntax(TomlError error);
  static ConfigError invalid(std::vector<std::string> problems);

  Kind kind() const { return kind_; }
  // Set for Syntax only.
  const std::optional<TomlError>& syntax_error() const { return syntax_; }
  // Non-empty for Invalid only.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  ConfigError(Kind kind, std::optional<TomlError> syntax, std::vector<std::string> problems);

  Kind kind_;
  std::optional<TomlError> syntax_;
  std::vector<std::string> problems_;
};

// "vorb.toml: " and the TOML reader's error text or the problem texts joined by "; ".
std::string format_config_error(const ConfigError& error);

enum class DebugStyle { Compact, Pretty };
// The variant's name with its content in parentheses; Pretty puts each item on a line of its own.
std::string debug_config_error(const ConfigError& error, DebugStyle style = DebugStyle::Compact);

// Reads vorb.toml's text into the record without validating it: defaults filled in, the first fault
// (TOML syntax or record shape) thrown as ConfigError Syntax.
ProjectConfig parse_project_config(std::string_view text);

// The text of vorb.toml to a record that passed every rule of validate_project_config. Throws
// ConfigError: Syntax for a reader fault, Invalid with every broken rule.
ProjectConfig decode_project_config(std::string_view text);

// Every rule the record breaks, in rule order; empty when it passes.
std::vector<std::string> validate_project_config(const ProjectConfig& config);

// 1 to 64 bytes of "a"-"z", "0"-"9" and "-", neither first nor last a "-".
bool is_valid_slug(std::string_view text);

}  // namespace vorb::core
