#pragma once

// The command line of `vorb`: the command tree, the argument records that a parse fills, the value
// enums and the conversion of parse results into `Cli`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorb-base/cli_parser.h"
#include "vorb-base/url.h"

namespace vorb::cli {

// ---- Value enums: variants in declaration order, which is also the order of help and errors ----

enum class ProjectTemplate { Note, Blog, Thesis };
enum class ContainerEngine { Docker, Podman };
enum class FilterStage { Pre, Post };

// The description of one accepted value, as the command-line parser uses it.
using ValueChoice = base::PossibleValue;

// All variants of `E`, in declaration order.
template <typename E>
std::span<const E> all_values();
template <>
std::span<const ProjectTemplate> all_values<ProjectTemplate>();
template <>
std::span<const ContainerEngine> all_values<ContainerEngine>();
template <>
std::span<const FilterStage> all_values<FilterStage>();
ValueChoice value_choice(ProjectTemplate value);
ValueChoice value_choice(ContainerEngine value);
ValueChoice value_choice(FilterStage value);
// The value name: the only text form of a variant ("note", "docker", "pre").
std::string_view value_name(ProjectTemplate value);
std::string_view value_name(ContainerEngine value);
std::string_view value_name(FilterStage value);
// The names of the values that are not hidden, in declaration order.
template <typename E>
std::vector<std::string> listed_value_names();
// The value parser of an argument whose values are `E`: exact, case-sensitive matching; a refusal
// lists the accepted names and may suggest the most similar one.
template <typename E>
base::ValueParser choice_parser();

// The value name of the first `ProjectTemplate`, the default of `init --template`.
std::string default_template_name();
// Default texts of four arguments, made on first use and kept for the life of the process.
const std::string& init_default_template();     // "note"
const std::string& init_default_port();         // "4848"
const std::string& init_default_key_days();     // "90"
const std::string& init_default_mlflow_days();  // "365"

// ---- Argument records; a field's name is its argument's id ----

struct HubArgs {
  std::optional<base::Url> hub;  // --hub, else VORB_HUB_URL
};

struct SignInArgs {
  HubArgs hub_args;
  bool no_browser = false;
};

struct InitArgs {
  std::filesystem::path dir;
  ProjectTemplate template_ = ProjectTemplate::Note;  // id "template" (a C++ keyword)
  std::optional<std::string> slug;
  std::optional<std::string> title;
};

struct PreviewArgs {
  std::filesystem::path dir;
  uint16_t port = 0;
  std::string host;
  bool open = false;
  bool no_watch = false;
  bool verbose = false;
};

struct BuildArgs {
  std::filesystem::path dir;
  std::optional<std::filesystem::path> out;
  bool ci = false;
  std::optional<std::string> image_digest;  // --image-digest, else VORB_IMAGE_DIGEST
  std::optional<std::string> git_sha;       // --git-sha, else VORB_GIT_SHA
  bool verbose = false;
};

struct CheckArgs {
  std::filesystem::path dir;
  bool strict = false;
  bool verbose = false;
};

struct PublishArgs {
  std::filesystem::path dir;
  bool draft = false;
  HubArgs hub_args;
  std::optional<std::string> token;  // --token, else VORB_TOKEN
  std::vector<std::string> share;
  bool verbose = false;
};

struct DoctorArgs {
  std::filesystem::path dir;
};

struct LoginArgs {
  HubArgs hub_args;
  bool no_browser = false;
};

struct KeyArgs {
  HubArgs hub_args;
  bool upload = false;
  std::optional<std::string> package;
  int64_t days = 90;  // the range named in its help is the command's to enforce
  std::optional<std::string> name;
  bool raw = false;
};

struct RegistryLoginArgs {
  SignInArgs sign_in_args;
  std::optional<ContainerEngine> engine;
  bool rotate = false;
  bool print = false;
};

struct RegistryLogoutArgs {
  HubArgs hub_args;
  std::optional<ContainerEngine> engine;
  bool delete_ = false;  // id "delete" (a C++ keyword)
};

struct MlflowLoginArgs {
  SignInArgs sign_in_args;
  int64_t days = 365;
  bool env = false;
};

struct UpdateArgs {
  bool check = false;
  std::optional<std::string> version;
  std::optional<base::Url> hub;  // no environment fallback
  bool no_quarto = false;
  bool quarto = false;
  bool force = false;
};

// ---- The nested subcommands of the four groups ----

struct PypiKey {
  KeyArgs args;
};
struct PypiPackages {
  HubArgs args;
};
struct PypiSetup {
  HubArgs args;
};
using PypiCommand = std::variant<PypiKey, PypiPackages, PypiSetup>;

struct RegistryLogin {
  RegistryLoginArgs args;
};
struct RegistryLogout {
  RegistryLogoutArgs args;
};
using RegistryCommand = std::variant<RegistryLogin, RegistryLogout>;

struct MlflowLogin {
  MlflowLoginArgs args;
};
struct MlflowLogout {
  HubArgs args;
};
using MlflowCommand = std::variant<MlflowLogin, MlflowLogout>;

struct SelfUpdate {
  UpdateArgs args;
};
using SelfCommand = std::variant<SelfUpdate>;

// ---- The 16 subcommands ----

struct Init {
  InitArgs args;
};
struct Preview {
  PreviewArgs args;
};
struct Build {
  BuildArgs args;
};
struct Check {
  CheckArgs args;
};
struct Publish {
  PublishArgs args;
};
struct Doctor {
  DoctorArgs args;
};
struct Login {
  LoginArgs args;
};
struct Logout {
  HubArgs args;
};
struct Whoami {
  HubArgs args;
};
struct Pypi {
  PypiCommand command;
};
struct Registry {
  RegistryCommand command;
};
struct Mlflow {
  MlflowCommand command;
};
struct SelfCmd {
  SelfCommand command;
};
struct SyncExtension {
  std::filesystem::path dir;
};
struct Filter {
  FilterStage stage = FilterStage::Pre;
  std::string format;
};
struct Schema {
  std::string name;
};

// The variant index is the declaration order: the order of the help's command list and of the
// dispatcher's cases.
using Command = std::variant<Init, Preview, Build, Check, Publish, Doctor, Login, Logout, Whoami,
                             Pypi, Registry, Mlflow, SelfCmd, SyncExtension, Filter, Schema>;

// The parsed command line.
struct Cli {
  Command command;
};

// ---- Tree and conversion ----

// The whole command tree of `vorb`. Reads VORB_HUB_URL and the other fallbacks only when a parse
// reaches a command that has them. Cannot fail.
base::Command cli_command();

// Turns accepted parse results (consumed) into `Cli`, or a conversion error (missing or
// unrecognised subcommand, missing required argument) that carries no usage text yet: the caller
// formats it against a freshly built tree.
std::variant<Cli, base::CliError> cli_from_matches(base::ParseResults matches);

}  // namespace vorb::cli
