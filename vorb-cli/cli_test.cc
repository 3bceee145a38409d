/*
 * Tests the vorb command line from end to end. Each case splits a line into words and runs
 * base::try_parse over the tree from cli_command(). A case that parses is converted by
 * cli_from_matches into a Command variant; a case that fails has its CliError checked for kind,
 * message, rendered text and exit code. The CliTest fixture clears the environment variables it
 * lists before and after each test, so those fallbacks only come from setenv calls inside the
 * test. The helpers record a gtest failure and return a default instead of aborting, so one bad
 * parse lets the rest of a test run. Other tests walk the whole subcommand tree for help text,
 * feed hand-built trees to the converter, and check the value enums' names and defaults.
 */
#include "vorb-cli/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace vorb::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Kind = base::CliError::Kind;
using Path = std::filesystem::path;

// Splits on single blanks, drops the empty pieces that runs of blanks leave, and puts the program
// name first. For example, "pypi  key" gives {"vorb", "pypi", "key"}, and "" gives only {"vorb"}.
// It can never produce an empty argument, which is why UsageErrors replaces a "''" marker itself.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out{"vorb"};
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Sets or clears the environment variables the tree reads, for one test.
class CliTest : public ::testing::Test {
 protected:
  // Clearing every listed variable first keeps values from the calling shell out of defaults and
  // fallbacks; clearing them again afterwards keeps one test's setenv from reaching the next.
  void SetUp() override {
    for (const char* name : kVariables) unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : kVariables) unsetenv(name);
  }
  // Only these names are cleared around each test; a test that sets any other variable leaves it
  // set for the tests after it.
  static constexpr const char* kVariables[] = {"VORB_HUB_URL", "VORB_TOKEN", "VORB_GIT_SHA",
                                               "VORB_IMAGE_DIGEST", "NO_BROWSER"};

  // Parses and converts a line that must succeed. On failure it records the rendered error and
  // returns a default Init, so a caller expecting another variant gets a second failure from as<T>
  // rather than a crash.
  static Command parse(const std::string& line) {
    auto outcome = base::try_parse(cli_command(), words(line));
    if (auto* e = std::get_if<base::CliError>(&outcome)) {
      ADD_FAILURE() << "parse failed: " << e->render();
      return Init{};
    }
    auto converted = cli_from_matches(std::move(std::get<base::ParseResults>(outcome)));
    if (auto* e = std::get_if<base::CliError>(&converted)) {
      ADD_FAILURE() << "conversion failed: " << e->render();
      return Init{};
    }
    return std::move(std::get<Cli>(converted).command);
  }

  // Returns the error for a line that must fail; if the line parses, the failure is recorded and a
  // DisplayHelp error with an empty message is returned.
  static base::CliError parse_error(const std::string& line) {
    auto outcome = base::try_parse(cli_command(), words(line));
    if (auto* e = std::get_if<base::CliError>(&outcome)) return *e;
    ADD_FAILURE() << "parse succeeded: " << line;
    return base::CliError(Kind::DisplayHelp, "");
  }

  // The parser reports a help request as a DisplayHelp error, and rendering that error gives the
  // help page.
  static std::string help(const std::string& line) {
    base::CliError e = parse_error(line);
    EXPECT_EQ(e.kind(), Kind::DisplayHelp);
    return e.render();
  }
};

// Returns the requested alternative. On a mismatch it records the variant index and returns one
// shared default-constructed T, so a test can read fields without checking the variant first.
template <typename T>
const T& as(const Command& c) {
  static const T empty{};
  if (!std::holds_alternative<T>(c)) {
    ADD_FAILURE() << "variant " << c.index();
    return empty;
  }
  return std::get<T>(c);
}

TEST_F(CliTest, ProjectCommandDefaults) {
  // With no arguments, init uses the current directory, the note template, and no slug or title.
  const InitArgs init = as<Init>(parse("init")).args;
  EXPECT_EQ(init.dir, Path("."));
  EXPECT_EQ(init.template_, ProjectTemplate::Note);
  EXPECT_EQ(init.slug, std::nullopt);
  EXPECT_EQ(init.title, std::nullopt);

  const PreviewArgs preview = as<Preview>(parse("preview")).args;
  // Preview defaults to port 4848 on the loopback address, with every flag off.
  EXPECT_EQ(preview.port, 4848);
  EXPECT_EQ(preview.host, "127.0.0.1");
  EXPECT_FALSE(preview.open || preview.no_watch || preview.verbose);

  const BuildArgs build = as<Build>(parse("build")).args;
  EXPECT_EQ(build.dir, Path("."));
  EXPECT_EQ(build.out, std::nullopt);
  EXPECT_FALSE(build.ci || build.verbose);
  EXPECT_EQ(build.image_digest, std::nullopt);
  EXPECT_EQ(build.git_sha, std::nullopt);

  // Token and hub come back empty because SetUp cleared VORB_TOKEN and VORB_HUB_URL.
  const PublishArgs publish = as<Publish>(parse("publish --draft")).args;
  EXPECT_TRUE(publish.draft);
  EXPECT_TRUE(publish.share.empty());
  EXPECT_EQ(publish.token, std::nullopt);
  EXPECT_EQ(publish.hub_args.hub, std::nullopt);

  EXPECT_EQ(as<Doctor>(parse("doctor")).args.dir, Path("."));
  // sync-extension keeps its directory directly on the command, not in an args struct.
  EXPECT_EQ(as<SyncExtension>(parse("sync-extension")).dir, Path("."));
  EXPECT_EQ(as<Check>(parse("check")).args.dir, Path("."));
}

TEST_F(CliTest, ProjectCommandValues) {
  // Options may follow the positional directory, and a value may be joined to its option with '='.
  const InitArgs init =
      as<Init>(parse("init site --template thesis --slug my-notes --title=Notes")).args;
  EXPECT_EQ(init.dir, Path("site"));
  EXPECT_EQ(init.template_, ProjectTemplate::Thesis);
  EXPECT_EQ(init.slug, "my-notes");
  EXPECT_EQ(init.title, "Notes");

  // Both ends of the port range parse; 65536 is refused in UsageErrors.
  EXPECT_EQ(as<Preview>(parse("preview --port 65535")).args.port, 65535);
  EXPECT_EQ(as<Preview>(parse("preview --port 0")).args.port, 0);
  // Flags and the positional directory mix in any order, and -v is the short form of verbose.
  const PreviewArgs preview =
      as<Preview>(parse("preview --open -v --no-watch d --port=8080 --host 0.0.0.0")).args;
  EXPECT_EQ(preview.dir, Path("d"));
  EXPECT_EQ(preview.port, 8080);
  EXPECT_EQ(preview.host, "0.0.0.0");
  EXPECT_TRUE(preview.open && preview.no_watch && preview.verbose);

  const BuildArgs build = as<Build>(parse("build --git-sha abc --out o --ci")).args;
  EXPECT_EQ(build.git_sha, "abc");
  EXPECT_EQ(build.out, Path("o"));
  EXPECT_TRUE(build.ci);

  // --share splits on commas, and repeated uses add up in order: "a,b" then "c" gives {a, b, c}.
  const PublishArgs publish =
      as<Publish>(parse("publish --share a,b --share c --token t --hub https://h.example/x")).args;
  EXPECT_EQ(publish.share, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(publish.token, "t");
  ASSERT_TRUE(publish.hub_args.hub);
  // A hub URL with a path keeps it as given; compare the bare host that gains a trailing slash in
  // EnvironmentFallbacks.
  EXPECT_EQ(publish.hub_args.hub->href(), "https://h.example/x");

  const CheckArgs check = as<Check>(parse("check --strict -v proj")).args;
  EXPECT_TRUE(check.strict && check.verbose);
  EXPECT_EQ(check.dir, Path("proj"));
  EXPECT_EQ(as<SyncExtension>(parse("sync-extension ../site")).dir, Path("../site"));
}

TEST_F(CliTest, EnvironmentFallbacks) {
  // Each variable fills in an option that the command line leaves out.
  setenv("VORB_GIT_SHA", "from-env", 1);
  setenv("VORB_IMAGE_DIGEST", "sha256:1", 1);
  setenv("VORB_TOKEN", "s3cret", 1);
  setenv("VORB_HUB_URL", "https://env.example", 1);
  const BuildArgs build = as<Build>(parse("build")).args;
  EXPECT_EQ(build.git_sha, "from-env");
  EXPECT_EQ(build.image_digest, "sha256:1");
  // A value given on the command line wins over the environment.
  EXPECT_EQ(as<Build>(parse("build --git-sha cli")).args.git_sha, "cli");
  EXPECT_EQ(as<Publish>(parse("publish")).args.token, "s3cret");

  const HubArgs whoami = as<Whoami>(parse("whoami")).args;
  ASSERT_TRUE(whoami.hub);
  // The URL comes back normalized: the bare host from the variable gains a trailing slash.
  EXPECT_EQ(whoami.hub->href(), "https://env.example/");
  EXPECT_EQ(as<Logout>(parse("logout --hub http://cli.example")).args.hub->href(),
            "http://cli.example/");
  // `self update --hub` has no fallback.
  EXPECT_EQ(std::get<SelfUpdate>(as<SelfCmd>(parse("self update")).command).args.hub, std::nullopt);
}

TEST_F(CliTest, BadHubVariableFailsOnlyCommandsThatReadIt) {
  // A value with no scheme cannot be read as a URL. Every command that reads the variable must
  // fail with the option's own error, naming '--hub <HUB>'.
  setenv("VORB_HUB_URL", "hub.example.com", 1);
  for (const char* line : {"whoami", "logout", "login", "publish", "pypi key", "pypi setup",
                           "registry login", "registry logout", "mlflow login", "mlflow logout"}) {
    SCOPED_TRACE(line);
    base::CliError e = parse_error(line);
    EXPECT_EQ(e.kind(), Kind::InvalidValue);
    EXPECT_THAT(e.message(), HasSubstr("'hub.example.com' for '--hub <HUB>': relative URL without "
                                       "a base"));
  }
  // An explicit --hub means the bad variable is not consulted.
  EXPECT_TRUE(as<Whoami>(parse("whoami --hub https://ok.example")).args.hub);
  // Commands that don't read the variable still parse; parse records a failure if they don't.
  parse("self update");
  parse("check");
  // Help requests still come out as help for those commands.
  EXPECT_EQ(parse_error("check --help").kind(), Kind::DisplayHelp);
  EXPECT_EQ(parse_error("self update --help").kind(), Kind::DisplayHelp);
}

TEST_F(CliTest, HubCommands) {
  // With the variable cleared, no hub is chosen at parse time.
  EXPECT_EQ(as<Whoami>(parse("whoami")).args.hub, std::nullopt);
  const LoginArgs login = as<Login>(parse("login --no-browser")).args;
  EXPECT_TRUE(login.no_browser);

  const KeyArgs key = std::get<PypiKey>(as<Pypi>(parse("pypi key")).command).args;
  // By default a key lasts 90 days, is for installing, and is not printed raw.
  EXPECT_EQ(key.days, 90);
  EXPECT_FALSE(key.upload || key.raw);
  // A negative value needs the '=' form. As a separate word, "-5" would be read as an option, as
  // "--port -1" is in UsageErrors.
  const KeyArgs key2 =
      std::get<PypiKey>(as<Pypi>(parse("pypi key --days=-5 --package pkg --name n --raw")).command)
          .args;
  EXPECT_EQ(key2.days, -5);
  EXPECT_FALSE(key2.upload);
  EXPECT_EQ(key2.package, "pkg");
  EXPECT_EQ(key2.name, "n");
  EXPECT_TRUE(key2.raw);
  // The parser stores 0 and 1000 as given.
  for (auto [line, days] : {std::pair{"pypi key --days 0", 0}, {"pypi key --days 1000", 1000}}) {
    EXPECT_EQ(std::get<PypiKey>(as<Pypi>(parse(line)).command).args.days, days);
  }
  EXPECT_TRUE(std::holds_alternative<PypiPackages>(as<Pypi>(parse("pypi packages")).command));
  EXPECT_TRUE(std::holds_alternative<PypiSetup>(as<Pypi>(parse("pypi setup")).command));

  // NO_BROWSER is set here, yet the registry login's no_browser flag checked below stays false, so
  // the parsed flag does not follow the variable.
  setenv("NO_BROWSER", "1", 1);
  const RegistryLoginArgs reg =
      std::get<RegistryLogin>(as<Registry>(parse("registry login")).command).args;
  EXPECT_EQ(reg.engine, std::nullopt);
  EXPECT_FALSE(reg.rotate || reg.print || reg.sign_in_args.no_browser);
  EXPECT_EQ(reg.sign_in_args.hub_args.hub, std::nullopt);
  EXPECT_EQ(std::get<RegistryLogin>(as<Registry>(parse("registry login --engine podman")).command)
                .args.engine,
            ContainerEngine::Podman);
  const RegistryLogoutArgs out =
      std::get<RegistryLogout>(
          as<Registry>(parse("registry logout --engine docker --delete")).command)
          .args;
  EXPECT_EQ(out.engine, ContainerEngine::Docker);
  EXPECT_TRUE(out.delete_);

  const MlflowLoginArgs ml =
      std::get<MlflowLogin>(as<Mlflow>(parse("mlflow login --env --no-browser")).command).args;
  // mlflow login keys last 365 days by default.
  EXPECT_EQ(ml.days, 365);
  EXPECT_TRUE(ml.env && ml.sign_in_args.no_browser);
  EXPECT_TRUE(std::holds_alternative<MlflowLogout>(as<Mlflow>(parse("mlflow logout")).command));
}

TEST_F(CliTest, RemainingCommands) {
  const UpdateArgs u =
      std::get<SelfUpdate>(as<SelfCmd>(parse("self update --no-quarto --force --check")).command)
          .args;
  // --no-quarto sets its own flag, and quarto stays false.
  EXPECT_TRUE(u.no_quarto && u.force && u.check);
  EXPECT_FALSE(u.quarto);
  EXPECT_EQ(
      std::get<SelfUpdate>(as<SelfCmd>(parse("self update --version 0.2.0")).command).args.version,
      "0.2.0");
  const Filter post = as<Filter>(parse("filter post"));
  EXPECT_EQ(post.stage, FilterStage::Post);
  // The format defaults to html when only the stage is given.
  EXPECT_EQ(post.format, "html");
  const Filter pre = as<Filter>(parse("filter pre latex"));
  EXPECT_EQ(pre.stage, FilterStage::Pre);
  EXPECT_EQ(pre.format, "latex");
  // schema takes any name at parse time.
  EXPECT_EQ(as<Schema>(parse("schema anything")).name, "anything");
}

TEST_F(CliTest, UsageErrors) {
  // Each case holds a line, the error kind it must give, and a part of the message.
  struct Case {
    const char* line;
    Kind kind;
    const char* part;
  };
  // The table covers unknown top-level words, options given at the wrong level, repeated flags,
  // conflicts in either order, missing values, numbers that are out of range or malformed, and
  // enum values in the wrong case. "--port -1" counts as a missing value because "-1" is taken as
  // an option.
  const Case cases[] = {
      {"pre", Kind::InvalidSubcommand, "'pre'"},
      {"update", Kind::InvalidSubcommand, "'update'"},
      {"init --version", Kind::UnknownArgument, "'--version'"},
      {"--hub https://a.example whoami", Kind::UnknownArgument, "'--hub'"},
      {"check -v -v", Kind::UsedMultipleTimes, "--verbose"},
      {"check --strict --strict", Kind::UsedMultipleTimes, "--strict"},
      {"self update --quarto --no-quarto", Kind::ArgumentConflict,
       "'--no-quarto' cannot be used "
       "with '--quarto'"},
      {"self update --no-quarto --quarto", Kind::ArgumentConflict,
       "'--no-quarto' cannot be used "
       "with '--quarto'"},
      {"self update --version", Kind::NoValue, "--version <VERSION>"},
      {"self update --hub hub.example.com", Kind::InvalidValue, "relative URL without a base"},
      {"doctor a b", Kind::UnknownArgument, "'b'"},
      {"preview --port 65536", Kind::InvalidValue, "0..=65535"},
      {"preview --port abc", Kind::InvalidValue, "invalid digit found in string"},
      {"preview --port -1", Kind::NoValue, "--port <PORT>"},
      {"pypi key --days 1.5", Kind::InvalidValue, "invalid digit found in string"},
      {"init --template Note", Kind::InvalidValue, "[possible values: note, blog, thesis]"},
      {"init --template NOTE", Kind::InvalidValue, "'NOTE'"},
      {"init --template blg", Kind::InvalidValue, "tip: a similar value exists: 'blog'"},
      {"init --template=", Kind::InvalidValue, "[possible values: note, blog, thesis]"},
      {"registry login --engine Docker", Kind::InvalidValue, "[possible values: docker, podman]"},
      {"filter", Kind::MissingRequiredArgument, "<STAGE>"},
      {"filter html", Kind::InvalidValue, "[possible values: pre, post]"},
      {"filter pr", Kind::InvalidValue, "tip: a similar value exists: 'pre'"},
      {"filter pre html extra", Kind::UnknownArgument, "'extra'"},
      {"schema", Kind::MissingRequiredArgument, "<NAME>"},
      {"build --out", Kind::NoValue, "--out <OUT>"},
      {"sync-extension ''", Kind::NoValue, "[DIR]"},
  };
  // Every usage error must also exit with code 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = words(c.line);
    // words() never yields an empty argument, so the two-quote marker is turned into one here.
    for (auto& a : args) {
      if (a == "''") a.clear();
    }
    auto outcome = base::try_parse(cli_command(), args);
    ASSERT_TRUE(std::holds_alternative<base::CliError>(outcome));
    const auto& e = std::get<base::CliError>(outcome);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_THAT(e.message(), HasSubstr(c.part));
    EXPECT_EQ(e.exit_code(), 2);
  }
  // "note" with a blank around it is not trimmed.
  auto outcome = base::try_parse(cli_command(), {"vorb", "init", "--template", " note"});
  EXPECT_EQ(std::get<base::CliError>(outcome).kind(), Kind::InvalidValue);
}

TEST_F(CliTest, BareGroupsPrintTheirHelpAsAnError) {
  // An empty line leaves only the program name. A group run without a subcommand must fail with
  // its own help, listing its subcommands and a help entry.
  for (auto [line, listing] : {std::pair{"", "  sync-extension  Write"},
                               {"pypi", "  key       Create"},
                               {"registry", "  login   Get"},
                               {"mlflow", "  logout  Remove"},
                               {"self", "  update  Update"}}) {
    SCOPED_TRACE(line);
    base::CliError e = parse_error(line);
    EXPECT_EQ(e.kind(), Kind::DisplayHelpOnMissingArgumentOrSubcommand);
    // The exit code is 2, the same as for the usage errors above.
    EXPECT_EQ(e.exit_code(), 2);
    EXPECT_THAT(e.render(), HasSubstr(listing));
    EXPECT_THAT(e.render(), HasSubstr("\n  help "));
  }
}

TEST_F(CliTest, TopLevelHelpListsVisibleCommandsInOrder) {
  // filter and schema are left out of the top-level list, but they still parse and have help pages
  // of their own.
  std::string text = help("--help");
  EXPECT_THAT(text, HasSubstr("Vorb Hub authoring tool\n\nUsage: vorb <COMMAND>\n"));
  EXPECT_THAT(text, Not(HasSubstr("filter")));
  EXPECT_THAT(text, Not(HasSubstr("schema")));
  // Every visible command, in table order, then help.
  size_t last = 0;
  for (const char* name :
       {"init", "preview", "build", "check", "publish", "doctor", "login", "logout", "whoami",
        "pypi", "registry", "mlflow", "self", "sync-extension", "help"}) {
    // Searching for a newline, two blanks, the name and a blank finds the listing line itself
    // rather than the name inside a description. Each offset found must lie past the previous one.
    size_t at = text.find("\n  " + std::string(name) + " ");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  EXPECT_THAT(help("filter --help"), HasSubstr("Usage: vorb filter <STAGE> [FORMAT]"));
  EXPECT_THAT(help("schema -h"), HasSubstr("Usage: vorb schema <NAME>"));
  // --version renders only the name and version on one line.
  EXPECT_EQ(parse_error("--version").render(), "vorb 0.1.1\n");
  EXPECT_EQ(parse_error("-V").kind(), Kind::DisplayVersion);
}

TEST_F(CliTest, CommandHelpTexts) {
  // help used as a subcommand gives the same DisplayHelp error as -h on the named command.
  std::string key = help("help pypi key");
  EXPECT_THAT(key, HasSubstr("Create a key for installing (default) or uploading packages, and "
                             "show how to use it\n\nUsage: vorb pypi key [OPTIONS]\n"));
  EXPECT_THAT(key, HasSubstr("--package <NAME>"));
  EXPECT_THAT(key, HasSubstr("Days until the key expires (1\u2013366) [default: 90]"));

  std::string preview = help("preview -h");
  EXPECT_THAT(preview, HasSubstr("      --port <PORT>  Port to listen on; when it is taken, a free "
                                 "one just after it (0: any free port) [default: 4848]\n"));
  EXPECT_THAT(preview, HasSubstr("[default: 127.0.0.1]"));

  std::string check = help("check -h");
  EXPECT_THAT(check, HasSubstr("  [DIR]          Project directory [default: .]\n"));
  EXPECT_THAT(check, HasSubstr("  -v, --verbose  Show all of Quarto's output\n"));

  std::string build = help("build --help");
  // Build's git and image options are left out of its help.
  EXPECT_THAT(build, Not(HasSubstr("--git-sha")));
  EXPECT_THAT(build, Not(HasSubstr("--image-digest")));

  // With both variables set, help shows the hub URL's value but never the token's.
  setenv("VORB_TOKEN", "s3cret", 1);
  setenv("VORB_HUB_URL", "https://env.example", 1);
  std::string publish = help("publish --help");
  EXPECT_THAT(publish, HasSubstr("[env: VORB_TOKEN]"));
  EXPECT_THAT(publish, Not(HasSubstr("s3cret")));
  EXPECT_THAT(publish, HasSubstr("The hub (default: the one you logged in to, or VORB_HUB_URL, "
                                 "or hub.vorb.example) [env: VORB_HUB_URL=https://env.example]"));

  EXPECT_THAT(help("login --help"), HasSubstr("Don't try to open the browser\n"));
  EXPECT_THAT(help("registry login --help"),
              HasSubstr("Don't try to open a browser if the hub sign-in is needed"));
  EXPECT_THAT(help("mlflow login --help"),
              HasSubstr("Print `export MLFLOW_TRACKING_URI=\u2026 MLFLOW_TRACKING_TOKEN=\u2026` "
                        "instead of writing ~/.netrc, e.g. for `eval \"$(vorb mlflow login "
                        "--env)\"` or CI."));
  EXPECT_THAT(
      help("registry logout -h"),
      HasSubstr("      --engine <ENGINE>  docker or podman (default: whichever is installed, "
                "docker first) [possible values: docker, podman]\n"));
  // The long --help shows each template with its own help line.
  EXPECT_THAT(help("init --help"), HasSubstr("          Possible values:\n"
                                             "          - note:   A set of notes with a landing "
                                             "page\n"
                                             "          - blog:   Blog posts with dates and tags\n"
                                             "          - thesis: Numbered chapters\n"));
  EXPECT_THAT(help("filter --help"), HasSubstr("[possible values: pre, post]"));
}

// Every argument that help lists has a line of text, in every command, hidden ones included.
TEST_F(CliTest, EveryListedArgumentHasHelpText) {
  std::vector<std::string> paths;
  // The lambda takes itself as a parameter so it can recurse. Each path is the space-joined chain
  // of subcommand names, and the top level's path is empty.
  auto walk = [&paths](auto& self, const base::Command& command, const std::string& path) -> void {
    paths.push_back(path);
    for (const base::Command& sub : command.subcommands()) self(self, sub, path + " " + sub.name());
  };
  walk(walk, cli_command(), "");
  EXPECT_EQ(paths.size(), 25u);  // the top level, 16 subcommands and 8 nested ones
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string text = help(path + " -h");
    // A command with no positional arguments has no Arguments heading, so its listing starts at
    // Options.
    size_t start = text.find("\nArguments:\n");
    if (start == std::string::npos) start = text.find("\nOptions:\n");
    ASSERT_NE(start, std::string::npos);
    // Skips the heading line itself.
    size_t line_start = text.find('\n', start + 1) + 1;
    while (line_start < text.size()) {
      size_t line_end = text.find('\n', line_start);
      std::string line = text.substr(line_start, line_end - line_start);
      line_start = line_end + 1;
      if (line.empty() || !line.starts_with("  ")) continue;  // a blank line or a heading
      // The spec column is separated from the text by at least two blanks; the text comes
      // before the bracketed default, environment variable and values.
      size_t gap = line.find("  ", line.find_first_not_of(' '));
      // For example, in "  [DIR]          Project directory [default: .]" the text starts at 'P'.
      // A line whose only text is a bracketed default, or that has no double blank at all, fails.
      size_t text = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
      EXPECT_TRUE(text != std::string::npos && line[text] != '[') << "no help text: " << line;
    }
  }
}

TEST_F(CliTest, ConversionErrors) {
  // Parses with the given tree, which must succeed, then requires cli_from_matches to reject the
  // result.
  auto convert = [](base::Command tree, const std::string& line) {
    auto outcome = base::try_parse(tree, words(line));
    EXPECT_TRUE(std::holds_alternative<base::ParseResults>(outcome));
    auto converted = cli_from_matches(std::move(std::get<base::ParseResults>(outcome)));
    EXPECT_TRUE(std::holds_alternative<base::CliError>(converted));
    return std::get<base::CliError>(converted);
  };
  // Empty matches carry no subcommand at all.
  base::CliError none = std::get<base::CliError>(cli_from_matches(base::ParseResults()));
  EXPECT_EQ(none.kind(), Kind::MissingSubcommand);
  EXPECT_EQ(none.message(), "a subcommand is required but one was not provided");

  base::Command extra = cli_command();
  // The parser accepts a subcommand that the converter does not know, so this error comes from
  // conversion.
  extra.subcommand(base::Command("extra"));
  base::CliError unknown = convert(extra, "extra");
  EXPECT_EQ(unknown.kind(), Kind::InvalidSubcommand);
  EXPECT_EQ(unknown.message(), "the subcommand 'extra' wasn't recognized");

  // This tree declares no arguments. init parses but has no dir value to convert, and groups whose
  // subcommands are unknown or absent fail the same ways as above.
  base::Command bare("vorb");
  bare.subcommand(base::Command("init"))
      .subcommand(std::move(base::Command("pypi").subcommand(base::Command("nope"))))
      .subcommand(base::Command("self"));
  base::CliError missing = convert(bare, "init");
  EXPECT_EQ(missing.kind(), Kind::MissingRequiredArgument);
  EXPECT_EQ(missing.message(), "the following required argument was not provided: dir");
  EXPECT_EQ(convert(bare, "pypi nope").message(), "the subcommand 'nope' wasn't recognized");
  EXPECT_EQ(convert(bare, "self").message(), "a subcommand is required but one was not provided");

  // Formatted against a fresh tree, the report carries the top-level usage line.
  missing.format(cli_command(), "vorb");
  EXPECT_THAT(missing.render(), HasSubstr("\n\nUsage: vorb <COMMAND>\n"));
}

TEST(ValueEnums, NamesAndDefaults) {
  // Names come in the order help lists them, in lowercase, exactly as they are matched on the
  // command line.
  EXPECT_EQ(listed_value_names<ProjectTemplate>(),
            (std::vector<std::string>{"note", "blog", "thesis"}));
  EXPECT_EQ(listed_value_names<ContainerEngine>(), (std::vector<std::string>{"docker", "podman"}));
  EXPECT_EQ(listed_value_names<FilterStage>(), (std::vector<std::string>{"pre", "post"}));
  EXPECT_EQ(value_name(ContainerEngine::Podman), "podman");
  EXPECT_EQ(value_choice(ProjectTemplate::Blog).help, "Blog posts with dates and tags");
  // A value's help is optional; post has none.
  EXPECT_EQ(value_choice(FilterStage::Post).help, std::nullopt);
  EXPECT_EQ(default_template_name(), "note");
  // The default is a single stored string: each call returns a reference to the same object.
  EXPECT_EQ(&init_default_port(), &init_default_port());
  EXPECT_EQ(init_default_port(), "4848");
  EXPECT_EQ(init_default_template(), "note");
  EXPECT_EQ(init_default_key_days(), "90");
  EXPECT_EQ(init_default_mlflow_days(), "365");
}

}  // namespace
}  // namespace vorb::cli
