/*
 * Builds the command tree of the CLI and turns a finished parse back into typed argument records.
 * Three small tables give each value enum its text names and optional help. Generic helpers turn
 * those tables into parser choices, listed names and default texts, which the tree's arguments
 * use. cli_command assembles the top command and registers each subcommand through a builder.
 * cli_from_matches later walks the results one level at a time: it chooses the subcommand by name,
 * then reads each argument by its id into the matching struct, so tree ids and reader ids must
 * agree.
 */
#include "vorb-cli/cli.h"

#include <array>
#include <utility>

namespace vorb::cli {

using base::Arg;
using base::ArgAction;
using base::ArgGroup;
using base::ValueParser;

// ---- Value enums ----

namespace {

// One table row per enum variant: the variant, its command-line name and optional help. Lookup is
// by value, not by position, so row order does not affect parsing; the order users see comes from
// the value arrays below.
template <typename E>
struct EnumRow {
  E value;
  const char* name;
  const char* help;  // null: no help text
};

// Each variant needs exactly one row. row() returns the first match and otherwise falls back to
// row 0, so a missing row would quietly give the first variant's name.
constexpr std::array<EnumRow<ProjectTemplate>, 3> kTemplates{{
    {ProjectTemplate::Note, "note", "A set of notes with a landing page"},
    {ProjectTemplate::Blog, "blog", "Blog posts with dates and tags"},
    {ProjectTemplate::Thesis, "thesis", "Numbered chapters"},
}};
constexpr std::array<EnumRow<ContainerEngine>, 2> kEngines{{
    {ContainerEngine::Docker, "docker", nullptr},
    {ContainerEngine::Podman, "podman", nullptr},
}};
constexpr std::array<EnumRow<FilterStage>, 2> kStages{{
    {FilterStage::Pre, "pre", nullptr},
    {FilterStage::Post, "post", nullptr},
}};
// Declaration order of each enum, as all_values returns it. This order sets the help listing, the
// index that choice_parser maps back, and the default template (Note, giving "note").
constexpr std::array<ProjectTemplate, 3> kTemplateValues{
    ProjectTemplate::Note, ProjectTemplate::Blog, ProjectTemplate::Thesis};
constexpr std::array<ContainerEngine, 2> kEngineValues{ContainerEngine::Docker,
                                                       ContainerEngine::Podman};
constexpr std::array<FilterStage, 2> kStageValues{FilterStage::Pre, FilterStage::Post};

// Overloads keyed only by type: row() calls rows(E{}) with a value-initialised enum just to pick
// the table, and the argument's value is never used.
constexpr const auto& rows(ProjectTemplate) { return kTemplates; }
constexpr const auto& rows(ContainerEngine) { return kEngines; }
constexpr const auto& rows(FilterStage) { return kStages; }

// Linear scan over two or three rows; e.g. row(FilterStage::Post) skips the Pre row and returns
// the Post row.
template <typename E>
const EnumRow<E>& row(E value) {
  for (const auto& r : rows(E{})) {
    if (r.value == value) return r;
  }
  return rows(E{})[0];  // every variant has a row; not reached
}

// Copies a row into the parser's value description. help is set only when the row has text, so
// both engine rows and both stage rows leave it unset; hidden is never touched here.
template <typename E>
ValueChoice choice_of(E value) {
  const auto& r = row(value);
  ValueChoice c;
  c.name = r.name;
  if (r.help) c.help = r.help;
  return c;
}

}  // namespace

// Explicit specialisations declared in the header. The spans view namespace-scope constexpr
// arrays, so they stay valid for the whole process.
template <>
std::span<const ProjectTemplate> all_values<ProjectTemplate>() {
  return kTemplateValues;
}
template <>
std::span<const ContainerEngine> all_values<ContainerEngine>() {
  return kEngineValues;
}
template <>
std::span<const FilterStage> all_values<FilterStage>() {
  return kStageValues;
}

ValueChoice value_choice(ProjectTemplate value) { return choice_of(value); }
ValueChoice value_choice(ContainerEngine value) { return choice_of(value); }
ValueChoice value_choice(FilterStage value) { return choice_of(value); }
// The view points at the table's string literal, which lives for the whole program, so callers may
// keep it.
std::string_view value_name(ProjectTemplate value) { return row(value).name; }
std::string_view value_name(ContainerEngine value) { return row(value).name; }
std::string_view value_name(FilterStage value) { return row(value).name; }

// Walks all_values so the list keeps declaration order, and drops any choice marked hidden.
// choice_of itself never sets that flag.
template <typename E>
std::vector<std::string> listed_value_names() {
  std::vector<std::string> names;
  for (E value : all_values<E>()) {
    ValueChoice c = value_choice(value);
    if (!c.hidden) names.push_back(c.name);
  }
  return names;
}

// The choice list is built in all_values order, and the converter maps the parser's matched index
// back through the same span, so list position i and variant i always correspond. E.g. matching
// "podman" gives index 1, which becomes std::any(ContainerEngine::Podman); the Reader later takes
// that out as ContainerEngine.
template <typename E>
base::ValueParser choice_parser() {
  std::vector<ValueChoice> choices;
  for (E value : all_values<E>()) choices.push_back(value_choice(value));
  return ValueParser::choice(std::move(choices),
                             [](size_t index) { return std::any(all_values<E>()[index]); });
}

// Explicit instantiations, so other files that see only the header declarations can link against
// these template definitions.
template std::vector<std::string> listed_value_names<ProjectTemplate>();
template std::vector<std::string> listed_value_names<ContainerEngine>();
template std::vector<std::string> listed_value_names<FilterStage>();
template base::ValueParser choice_parser<ProjectTemplate>();
template base::ValueParser choice_parser<ContainerEngine>();
template base::ValueParser choice_parser<FilterStage>();

// Takes the first variant rather than naming one, so reordering ProjectTemplate changes the
// default of init --template.
std::string default_template_name() {
  return std::string(value_name(all_values<ProjectTemplate>()[0]));
}

// Function-local statics are built once, on first call, with initialisation that is thread-safe by
// the language rules. They are returned by reference to a string that lives until process exit.
const std::string& init_default_template() {
  static const std::string text = default_template_name();
  return text;
}
const std::string& init_default_port() {
  // Argument defaults are given as text, so the number is turned into its decimal form once; e.g.
  // 4848 becomes "4848". The key-days and mlflow-days defaults below do the same with 90 and 365.
  static const std::string text = std::to_string(4848);
  return text;
}
const std::string& init_default_key_days() {
  static const std::string text = std::to_string(90);
  return text;
}
const std::string& init_default_mlflow_days() {
  static const std::string text = std::to_string(365);
  return text;
}

// ---- The tree ----

namespace {

// The default hub's bare host name, which ends the `--hub` help texts.
std::string default_hub_host() {
  std::string_view hub = VORB_DEFAULT_HUB;
  if (auto scheme = hub.find("://"); scheme != std::string_view::npos)
    hub.remove_prefix(scheme + 3);
  // Cuts at the first '/', '?' or '#'; e.g. "host/path" gives "host". When none occurs,
  // find_first_of returns npos and substr keeps the whole rest.
  return std::string(hub.substr(0, hub.find_first_of("/?#")));
}

// Arg's builder calls run on a temporary, hence the std::move back into a value. Readers fetch
// every SetTrue flag with must<bool>, so the parser has to give a flag a value even when it is
// absent.
Arg flag(std::string id) { return std::move(Arg(std::move(id)).action(ArgAction::SetTrue)); }
Arg text(std::string id) { return std::move(Arg(std::move(id)).value_parser(ValueParser::text())); }
// A positional path defaulting to ".", so each command that uses it always has a directory and its
// reader can use must<Path>.
Arg dir_arg() {
  return std::move(Arg::positional("dir").value_parser(ValueParser::path()).default_value("."));
}
// The two boolean fields are fixed here, so every group in the tree differs only in its name and
// member ids; many callers pass no members.
ArgGroup group(std::string name, std::vector<std::string> members = {}) {
  return ArgGroup{std::move(name), std::move(members), false, true};
}

// Shared by each command that takes --hub. The value is parsed as a URL and falls back to the
// VORB_HUB_URL variable; Reader::hub_args reads it back as an optional Url. Several commands pass
// this function itself as their builder.
void add_hub_args(base::Command& command) {
  command.group(group("HubArgs", {"hub"}));
  command.arg(std::move(Arg("hub")
                            .value_parser(ValueParser::url())
                            .env("VORB_HUB_URL")
                            .help("The hub (default: the one you logged in to, or VORB_HUB_URL, "
                                  "or " +
                                  default_hub_host() + ")")));
}

// Adds its own member-less group, then the hub group and no_browser. Reader::sign_in_args reads
// back the same two ids, hub and no_browser.
void add_sign_in_args(base::Command& command) {
  command.group(group("SignInArgs"));
  add_hub_args(command);
  command.arg(std::move(
      flag("no_browser").help("Don't try to open a browser if the hub sign-in is needed")));
}

// Shared by pypi key and mlflow login with different default texts. The parser only checks that
// the text is a 64-bit integer; the range in the help text is not applied here.
Arg days_arg(const std::string& default_text) {
  return std::move(Arg("days")
                       .value_parser(ValueParser::int64())
                       .default_value(default_text)
                       .help("Days until the key expires (1\u2013366)"));
}

// The `-v` of every command that builds.
Arg verbose() {
  // Built in steps on a named value, so it needs no std::move of a temporary the way the one-line
  // helpers do. short_name adds the one-letter form.
  Arg a = flag("verbose");
  a.short_name('v');
  a.help("Show all of Quarto's output");
  return a;
}

// Help texts reused by several subcommands.
const char* const kProjectDirectory = "Project directory";
const char* const kEngineChoice =
    "docker or podman (default: whichever is installed, docker first)";

// A command that only holds subcommands: run bare, it shows its help.
void group_node(base::Command& c) { c.subcommand_required().arg_required_else_help(); }

// Every subcommand is defined lazily: a run builds only the commands its words name (Pandoc
// starts `vorb filter` twice for every page).
void define_subcommands(base::Command& top) {
  // The group lists all four ids. template's default is the first variant's name, so init always
  // has a template and its reader uses must. slug and title have no default and come back as
  // nullopt when omitted.
  top.subcommand(
      "init", "Create a project here, or add Vorb files to an existing Quarto project",
      [](base::Command& init) {
        init.group(group("InitArgs", {"dir", "template", "slug", "title"}))
            .arg(std::move(dir_arg().help("Project directory; created if missing")))
            .arg(std::move(Arg("template")
                               .value_parser(choice_parser<ProjectTemplate>())
                               .default_value(init_default_template())
                               .help("Kind of project, which decides its starter pages")))
            .arg(std::move(text("slug").help("URL name [default: from the directory name]")))
            .arg(std::move(text("title").help(
                "Display title [default: from _quarto.yml or the directory name]")));
      });

  // port is parsed as uint16, so typed values are limited to 0–65535, and its default text is
  // "4848". host defaults to the loopback address, which is why PreviewArgs reads it with
  // must<std::string>.
  top.subcommand(
      "preview", "Render the project and serve it as Vorb Hub would, reloading on changes",
      [](base::Command& preview) {
        preview.group(group("PreviewArgs", {"dir", "port", "host", "open", "no_watch", "verbose"}))
            .arg(std::move(dir_arg().help(kProjectDirectory)))
            .arg(std::move(Arg("port")
                               .value_parser(ValueParser::uint16())
                               .default_value(init_default_port())
                               .help("Port to listen on; when it is taken, a free one just after "
                                     "it (0: any free port)")))
            .arg(std::move(text("host")
                               .default_value("127.0.0.1")
                               .help("Address to listen on. Use 0.0.0.0 to preview on a phone on "
                                     "the same network")))
            .arg(std::move(flag("open").help("Open the preview in a browser")))
            .arg(std::move(
                flag("no_watch").help("Build once and serve, without watching for changes")))
            .arg(verbose());
      });

  // image_digest and git_sha are hidden from help and fall back to environment variables; with
  // neither flag nor variable they read as nullopt. out has no default, so choosing the output
  // directory is left to the command.
  top.subcommand(
      "build", "Build the project into build.tar.zst, as workers do", [](base::Command& build) {
        build.group(group("BuildArgs", {"dir", "out", "ci", "image_digest", "git_sha", "verbose"}))
            .arg(std::move(dir_arg().help(kProjectDirectory)))
            .arg(std::move(
                Arg("out")
                    .value_parser(ValueParser::path())
                    .help("Output directory for build/ and build.tar.zst [default: <dir>/.vorb]")))
            .arg(std::move(flag("ci").help(
                "Non-interactive build, as workers run it: needs vorb.toml (a missing extension is "
                "installed)")))
            .arg(std::move(text("image_digest")
                               .env("VORB_IMAGE_DIGEST")
                               .hidden()
                               .help("Build image digest to record in the manifest (set by "
                                     "workers)")))
            .arg(std::move(text("git_sha")
                               .env("VORB_GIT_SHA")
                               .hidden()
                               .help("Commit to record in the manifest, when the source has no "
                                     "`.git` (set by workers, which "
                                     "download GitHub's tarball of the commit)")))
            .arg(verbose());
      });

  // Takes the same dir and verbose arguments as build, plus strict; all three are read with must.
  top.subcommand(
      "check",
      "Build and report problems: Quarto errors, broken links, missing alt text, unknown terms",
      [](base::Command& check) {
        check.group(group("CheckArgs", {"dir", "strict", "verbose"}))
            .arg(std::move(dir_arg().help(kProjectDirectory)))
            .arg(std::move(flag("strict").help("Fail on warnings too")))
            .arg(verbose());
      });

  // The group is added first, and add_hub_args then adds its own group in the middle, so this
  // command's arguments are added in two runs around that call.
  top.subcommand(
      "publish", "Upload a build as a draft that only you and the people you share it with can see",
      [](base::Command& publish) {
        publish.group(group("PublishArgs"))
            .arg(std::move(dir_arg().help(kProjectDirectory)))
            .arg(std::move(flag("draft").help(
                "Upload as a draft. (Published pages come from pushes to the project's repo.)")));
        add_hub_args(publish);
        // token falls back to VORB_TOKEN with its value kept out of help. share appends and splits
        // on commas, so "--share a,b --share c" collects a, b and c; list<std::string> turns no
        // share at all into an empty vector.
        publish
            .arg(std::move(text("token")
                               .env("VORB_TOKEN")
                               .hide_env_values()
                               .help("A personal token with the `write` scope (default: the `vorb "
                                     "login` one)")))
            .arg(std::move(text("share")
                               .action(ArgAction::Append)
                               .value_delimiter(',')
                               .help("GitHub logins and `org/team` names to share the draft with, "
                                     "comma-separated")))
            .arg(verbose());
      });

  // Only the directory, read straight into DoctorArgs.
  top.subcommand("doctor", "Check that Quarto and the tools a project needs are installed",
                 [](base::Command& doctor) {
                   doctor.group(group("DoctorArgs", {"dir"}))
                       .arg(std::move(dir_arg().help(kProjectDirectory)));
                 });

  // The same two ids as SignInArgs, but built by hand, so this command does not get the SignInArgs
  // group.
  top.subcommand(
      "login",
      "Sign in to the hub through your browser; other hub commands then use the saved login",
      [](base::Command& login) {
        login.group(group("LoginArgs"));
        add_hub_args(login);
        login.arg(std::move(flag("no_browser").help("Don't try to open the browser")));
      });

  // These two commands take only --hub, so add_hub_args is the whole builder.
  top.subcommand("logout", "Revoke and forget the saved login", add_hub_args);
  top.subcommand("whoami", "Show who the saved login is", add_hub_args);

  // group_node makes pypi require one of its three subcommands. pypi_from_matches must list the
  // same three names, or choose rejects a name the parser accepted.
  top.subcommand(
      "pypi", "Keys and settings for the hub's Python package index", [](base::Command& pypi) {
        group_node(pypi);
        pypi.subcommand(
                "key",
                "Create a key for installing (default) or uploading packages, and show how to use "
                "it",
                [](base::Command& key) {
                  // upload and package are separate arguments with nothing here linking them, so
                  // KeyArgs can hold a package without upload set.
                  key.group(group("KeyArgs"));
                  add_hub_args(key);
                  key.arg(std::move(flag("upload").help(
                              "A key that uploads to the packages you own (and installs)")))
                      .arg(std::move(text("package").value_name("NAME").help(
                          "Limit an upload key to one package (e.g. for a repo's CI). Implies "
                          "--upload")))
                      .arg(days_arg(init_default_key_days()))
                      .arg(std::move(text("name").help("Name shown in the console's token list")))
                      .arg(std::move(
                          flag("raw").help("Print only the key, for scripts: `export "
                                           "UV_INDEX_VORB_PASSWORD=$(vorb pypi key --raw)`")));
                })
            .subcommand("packages", "List the packages you can install", add_hub_args)
            .subcommand(
                "setup",
                "Show the index settings for uv, pip, poetry and twine (with a placeholder key)",
                add_hub_args);
      });

  // Its two subcommands are converted by registry_command_from_matches, which checks for "login"
  // and otherwise treats the result as logout.
  top.subcommand(
      "registry",
      "Log docker in to the team's container registry with your own account from the hub",
      [](base::Command& registry) {
        group_node(registry);
        registry
            .subcommand(
                "login",
                "Get your registry account from the hub and log docker (or podman) in with it",
                [](base::Command& login) {
                  // engine has no default, so RegistryLoginArgs reads it as optional; with no
                  // --engine, picking a container engine is left to the command.
                  login.group(group("RegistryLoginArgs"));
                  add_sign_in_args(login);
                  login
                      .arg(std::move(Arg("engine")
                                         .value_parser(choice_parser<ContainerEngine>())
                                         .help(kEngineChoice)))
                      .arg(std::move(flag("rotate").help(
                          "A new secret. Logins on your other machines stop working")))
                      .arg(std::move(flag("print").help(
                          "Print the username and secret instead of running `docker login`")));
                })
            .subcommand(
                "logout",
                "Log docker out of the registry; --delete also deletes your account (every "
                "machine)",
                [](base::Command& logout) {
                  // Takes the hub arguments only, without no_browser, plus the same optional
                  // engine as login.
                  logout.group(group("RegistryLogoutArgs"));
                  add_hub_args(logout);
                  logout
                      .arg(std::move(Arg("engine")
                                         .value_parser(choice_parser<ContainerEngine>())
                                         .help(kEngineChoice)))
                      .arg(std::move(flag("delete").help(
                          "Also delete your registry account on the hub, logging out every "
                          "machine")));
                });
      });

  // mlflow_from_matches handles "login" and treats anything else it accepts as logout.
  top.subcommand(
      "mlflow", "Sign this machine in to the team's MLflow (scripts and the Python client)",
      [](base::Command& mlflow) {
        group_node(mlflow);
        mlflow
            .subcommand(
                "login",
                "Make an MLflow key for this machine and save it in ~/.netrc, where MLflow finds "
                "it",
                [](base::Command& login) {
                  // Built on the sign-in arguments; its days default text is "365" rather than
                  // pypi key's "90".
                  login.group(group("MlflowLoginArgs"));
                  add_sign_in_args(login);
                  login.arg(days_arg(init_default_mlflow_days()))
                      .arg(std::move(flag("env").help(
                          "Print `export MLFLOW_TRACKING_URI=\u2026 MLFLOW_TRACKING_TOKEN=\u2026` "
                          "instead of "
                          "writing "
                          "~/.netrc, e.g. for `eval \"$(vorb mlflow login --env)\"` or CI. The "
                          "key is extra: "
                          "revoke it in the console when you're done")));
                })
            .subcommand("logout", "Remove this machine's MLflow key from ~/.netrc and revoke it",
                        add_hub_args);
      });

  // Holds one subcommand; self_from_matches still runs choose so that a bare or unknown name
  // reports an error.
  top.subcommand(
      "self", "Update vorb (and the Quarto installed with it) from the hub",
      [](base::Command& self) {
        group_node(self);
        self.subcommand(
            "update", "Update vorb, and the Quarto installed with it, to the hub's latest release",
            [](base::Command& update) {
              // This hub has no environment fallback, unlike add_hub_args, and it is read straight
              // into UpdateArgs.hub. no_quarto declares a conflict with quarto, so the two flags
              // cannot both be given.
              update
                  .group(group("UpdateArgs",
                               {"check", "version", "hub", "no_quarto", "quarto", "force"}))
                  .arg(std::move(flag("check").help("Only say whether there is an update")))
                  .arg(std::move(text("version").help(
                      "Install this version instead of the latest (also to go back to an older "
                      "one)")))
                  .arg(std::move(
                      Arg("hub")
                          .value_parser(ValueParser::url())
                          .help("The hub to update from (default: the one vorb was installed "
                                "from, VORB_HUB_URL, or " +
                                default_hub_host() + "). Remembered for later updates")))
                  .arg(std::move(
                      flag("no_quarto")
                          .conflicts_with("quarto")
                          .help("Use the Quarto on PATH from now on, and remove the bundled one")))
                  .arg(std::move(flag("quarto").help("Bundle Quarto again after `--no-quarto`")))
                  .arg(
                      std::move(flag("force").help("Download and reinstall even when up to date")));
            });
      });

  // Only the directory; the whole record is that path.
  top.subcommand("sync-extension",
                 "Write this version's vorb-html Quarto extension into _extensions/vorb",
                 [](base::Command& sync) {
                   sync.group(group("SyncExtension", {"dir"}))
                       .arg(std::move(dir_arg().help(kProjectDirectory)));
                 });

  // Hidden from help by the last argument. stage is a required positional parsed by the
  // FilterStage choice parser, and format defaults to "html", so both are read with must.
  top.subcommand(
      "filter", "Pandoc JSON filter used by the `vorb-html` Quarto format (not run by hand)",
      [](base::Command& filter) {
        filter.group(group("Filter", {"stage", "format"}))
            .arg(std::move(Arg::positional("stage")
                               .value_parser(choice_parser<FilterStage>())
                               .required()
                               .help("Which of the format's two filter runs this is")))
            .arg(std::move(Arg::positional("format")
                               .value_parser(ValueParser::text())
                               .default_value("html")
                               .help("Output format Pandoc passes to filters")));
      },
      /*hidden=*/true);

  // Hidden as well. name is a required positional text; the choice among config, manifest and
  // glossary is not checked by this parser.
  top.subcommand(
      "schema", "Print the JSON Schema of an Vorb file (config, manifest or glossary)",
      [](base::Command& schema) {
        schema.group(group("Schema", {"name"}))
            .arg(std::move(Arg::positional("name")
                               .value_parser(ValueParser::text())
                               .required()
                               .help("The file whose schema to print: config, manifest or "
                                     "glossary")));
      },
      /*hidden=*/true);
}

}  // namespace

// Returns a new tree by value on each call, so a caller can build a fresh one, e.g. to format a
// conversion error. The version text comes from the VORB_VERSION macro.
base::Command cli_command() {
  base::Command top("vorb");
  top.group(group("Cli"));
  define_subcommands(top);
  top.subcommand_required()
      .arg_required_else_help()
      .version(VORB_VERSION)
      .about("Vorb Hub authoring tool");
  return top;
}

// ---- Conversion ----

namespace {

using Kind = base::CliError::Kind;

// Reads one level's results back into records; a failed read throws the conversion error.
class Reader {
 public:
  // Holds a reference to one level's results, so those results must outlive the Reader. Here they
  // are always locals of the calling converter.
  explicit Reader(base::ParseResults& matches) : m_(matches) {}

  // Used for ids the tree always fills: flags, arguments with defaults and required positionals.
  // An empty result throws MissingRequiredArgument with the id appended, e.g. "... was not
  // provided: port".
  template <typename T>
  T must(std::string_view id) {
    auto v = m_.take_one<T>(id);
    if (!v) {
      throw base::CliError(Kind::MissingRequiredArgument,
                           "the following required argument was not provided: " + std::string(id));
    }
    return std::move(*v);
  }
  template <typename T>
  std::optional<T> optional(std::string_view id) {
    return m_.take_one<T>(id);
  }
  template <typename T>
  std::vector<T> list(std::string_view id) {
    return m_.take_many<T>(id).value_or(std::vector<T>{});
  }

  // Every HubArgs in this file comes from here, so the "hub" id is read the same way everywhere.
  HubArgs hub_args() { return HubArgs{optional<base::Url>("hub")}; }
  SignInArgs sign_in_args() {
    SignInArgs s;
    s.hub_args = hub_args();
    s.no_browser = must<bool>("no_browser");
    return s;
  }

 private:
  base::ParseResults& m_;
};

using Path = std::filesystem::path;

// Looks for an entry under the empty id; choose refuses a subcommand whose own results contain
// one.
bool has_external_marker(const base::ParseResults& matches) { return matches.contains(""); }

// The chosen subcommand of one level, by name; the names are those of `names`.
std::pair<std::string, base::ParseResults> choose(base::ParseResults& matches,
                                                  std::span<const char* const> names) {
  // Each converter calls this once for its own level. It throws MissingSubcommand when there is no
  // subcommand, and InvalidSubcommand when the name is not in names or carries the empty-id entry.
  auto sub = matches.take_subcommand();
  if (!sub)
    throw base::CliError(Kind::MissingSubcommand,
                         "a subcommand is required but one was not provided");
  for (const char* name : names) {
    if (sub->first == name && !has_external_marker(sub->second)) return std::move(*sub);
  }
  throw base::CliError(Kind::InvalidSubcommand,
                       "the subcommand '" + sub->first + "' wasn't recognized");
}

// Must list the same sixteen names define_subcommands registers. A name missing here makes choose
// reject a command the parser accepted, and command_from_matches relies on schema being the only
// name it does not test.
constexpr std::array<const char*, 16> kCommandNames{
    "init",   "preview", "build",    "check",  "publish", "doctor",         "login",  "logout",
    "whoami", "pypi",    "registry", "mlflow", "self",    "sync-extension", "filter", "schema"};

// choose returns only key, packages or setup, so a name that is neither key nor packages falls
// through to PypiSetup.
PypiCommand pypi_from_matches(base::ParseResults& matches) {
  constexpr std::array<const char*, 3> names{"key", "packages", "setup"};
  auto [name, sub] = choose(matches, names);
  Reader r(sub);
  if (name == "key") {
    KeyArgs a;
    a.hub_args = r.hub_args();
    a.upload = r.must<bool>("upload");
    a.package = r.optional<std::string>("package");
    a.days = r.must<int64_t>("days");
    a.name = r.optional<std::string>("name");
    a.raw = r.must<bool>("raw");
    return PypiKey{std::move(a)};
  }
  if (name == "packages") return PypiPackages{r.hub_args()};
  return PypiSetup{r.hub_args()};
}

// Any name other than "login" that choose lets through is "logout", so it falls through to
// RegistryLogout.
RegistryCommand registry_command_from_matches(base::ParseResults& matches) {
  constexpr std::array<const char*, 2> names{"login", "logout"};
  auto [name, sub] = choose(matches, names);
  Reader r(sub);
  if (name == "login") {
    RegistryLoginArgs a;
    a.sign_in_args = r.sign_in_args();
    a.engine = r.optional<ContainerEngine>("engine");
    a.rotate = r.must<bool>("rotate");
    a.print = r.must<bool>("print");
    return RegistryLogin{std::move(a)};
  }
  RegistryLogoutArgs a;
  a.hub_args = r.hub_args();
  a.engine = r.optional<ContainerEngine>("engine");
  a.delete_ = r.must<bool>("delete");
  return RegistryLogout{std::move(a)};
}

// Same shape as the registry converter: login is tested, and logout falls through.
MlflowCommand mlflow_from_matches(base::ParseResults& matches) {
  constexpr std::array<const char*, 2> names{"login", "logout"};
  auto [name, sub] = choose(matches, names);
  Reader r(sub);
  if (name == "login") {
    MlflowLoginArgs a;
    a.sign_in_args = r.sign_in_args();
    a.days = r.must<int64_t>("days");
    a.env = r.must<bool>("env");
    return MlflowLogin{std::move(a)};
  }
  return MlflowLogout{r.hub_args()};
}

// With a single name in the list, choose only validates it; name is never tested afterwards.
SelfCommand self_from_matches(base::ParseResults& matches) {
  constexpr std::array<const char*, 1> names{"update"};
  auto [name, sub] = choose(matches, names);
  Reader r(sub);
  UpdateArgs a;
  a.check = r.must<bool>("check");
  a.version = r.optional<std::string>("version");
  a.hub = r.optional<base::Url>("hub");
  a.no_quarto = r.must<bool>("no_quarto");
  a.quarto = r.must<bool>("quarto");
  a.force = r.must<bool>("force");
  return SelfUpdate{std::move(a)};
}

// choose guarantees name is one of kCommandNames. Each branch reads ids with must or optional
// according to whether the tree always fills them.
Command command_from_matches(base::ParseResults& matches) {
  auto [name, sub] = choose(matches, kCommandNames);
  Reader r(sub);
  if (name == "init") {
    InitArgs a;
    a.dir = r.must<Path>("dir");
    a.template_ = r.must<ProjectTemplate>("template");
    a.slug = r.optional<std::string>("slug");
    a.title = r.optional<std::string>("title");
    return Init{std::move(a)};
  }
  if (name == "preview") {
    PreviewArgs a;
    a.dir = r.must<Path>("dir");
    a.port = r.must<uint16_t>("port");
    a.host = r.must<std::string>("host");
    a.open = r.must<bool>("open");
    a.no_watch = r.must<bool>("no_watch");
    a.verbose = r.must<bool>("verbose");
    return Preview{std::move(a)};
  }
  if (name == "build") {
    BuildArgs a;
    a.dir = r.must<Path>("dir");
    a.out = r.optional<Path>("out");
    a.ci = r.must<bool>("ci");
    a.image_digest = r.optional<std::string>("image_digest");
    a.git_sha = r.optional<std::string>("git_sha");
    a.verbose = r.must<bool>("verbose");
    return Build{std::move(a)};
  }
  if (name == "check") {
    CheckArgs a;
    a.dir = r.must<Path>("dir");
    a.strict = r.must<bool>("strict");
    a.verbose = r.must<bool>("verbose");
    return Check{std::move(a)};
  }
  if (name == "publish") {
    PublishArgs a;
    a.dir = r.must<Path>("dir");
    a.draft = r.must<bool>("draft");
    a.hub_args = r.hub_args();
    a.token = r.optional<std::string>("token");
    a.share = r.list<std::string>("share");
    a.verbose = r.must<bool>("verbose");
    return Publish{std::move(a)};
  }
  if (name == "doctor") return Doctor{DoctorArgs{r.must<Path>("dir")}};
  if (name == "login") {
    LoginArgs a;
    a.hub_args = r.hub_args();
    a.no_browser = r.must<bool>("no_browser");
    return Login{std::move(a)};
  }
  if (name == "logout") return Logout{r.hub_args()};
  if (name == "whoami") return Whoami{r.hub_args()};
  // The four group commands pass sub, not r, because their results hold the next subcommand level,
  // which their converters choose from again.
  if (name == "pypi") return Pypi{pypi_from_matches(sub)};
  if (name == "registry") return Registry{registry_command_from_matches(sub)};
  if (name == "mlflow") return Mlflow{mlflow_from_matches(sub)};
  if (name == "self") return SelfCmd{self_from_matches(sub)};
  if (name == "sync-extension") return SyncExtension{r.must<Path>("dir")};
  if (name == "filter") {
    Filter f;
    f.stage = r.must<FilterStage>("stage");
    f.format = r.must<std::string>("format");
    return f;
  }
  // Reached only for "schema": every other name in kCommandNames is handled above.
  return Schema{r.must<std::string>("name")};
}

}  // namespace

// Every failure raised by the readers and by choose is a thrown CliError; this catch turns it into
// the variant's error alternative. Exceptions of other types are not caught and propagate to the
// caller.
std::variant<Cli, base::CliError> cli_from_matches(base::ParseResults matches) {
  try {
    return Cli{command_from_matches(matches)};
  } catch (base::CliError& e) {
    return std::move(e);
  }
}

}  // namespace vorb::cli
