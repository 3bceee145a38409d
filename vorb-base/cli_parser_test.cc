/*
 * Tests the command-line parser end to end. Each test builds a fresh command tree with tool(),
 * turns a space-separated line into an argument vector with words(), and runs try_parse. It then
 * checks either the typed values left in ParseResults or the kind, message, rendering and exit
 * code of the CliError. Help and version requests also come back as CliError values, but with exit
 * code 0 instead of 2. EnvGuard sets environment variables for the options that fall back to them,
 * and a table at the end checks jaro_similarity.
 */
#include "vorb-base/cli_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "vorb-base/url.h"

namespace vorb::base {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Kind = CliError::Kind;

// The choice parser's mapper turns a choice's index into this enum, so the order Red, Green, Blue
// must match the order of the choices declared for --color; AcceptedForms expects "green" and its
// alias "lime" to give 1 and the hidden "blue" to give 2.
enum class Color { Red, Green, Blue };

// A small tree that uses every kind of declaration the parser offers.
Command tool() {
  // The id "dry_run" appears as "--dry-run" in help and in errors. "wet" conflicts with it in
  // either order, and "internal" is hidden from both help layouts.
  Command paint("paint");
  paint.about("Paint something")
      .arg(std::move(Arg::positional("target").value_parser(ValueParser::path()).required()))
      .arg(std::move(
          Arg::positional("times").value_parser(ValueParser::uint16()).default_value("1")))
      .arg(std::move(Arg("color")
                         .value_parser(ValueParser::choice(
                             {{"red", "Warm", {}, false},
                              {"green", "Calm", {"lime"}, false},
                              {"blue", std::nullopt, {}, true}},
                             [](size_t i) { return std::any(static_cast<Color>(i)); }))
                         .default_value("red")))
      .arg(std::move(Arg("tag").action(ArgAction::Append).value_delimiter(',').help("Tags")))
      .arg(std::move(Arg("level").value_parser(ValueParser::int64()).env("TOOL_TEST_LEVEL")))
      .arg(std::move(Arg("secret").env("TOOL_TEST_SECRET").hide_env_values().help("Secret")))
      .arg(std::move(Arg("site").value_parser(ValueParser::url()).env("TOOL_TEST_SITE")))
      .arg(std::move(Arg("internal").hidden().help("Not listed")))
      .arg(std::move(Arg("dry_run").action(ArgAction::SetTrue).short_name('n').help("Do nothing")))
      .arg(std::move(Arg("wet").action(ArgAction::SetTrue).conflicts_with("dry_run")))
      .arg(std::move(Arg("quiet").action(ArgAction::SetTrue).short_name('q')));
  // Hidden subcommands are left out of the Commands list and get no typo tip, yet "secret --help"
  // still reaches them.
  Command secret("secret");
  secret.about("Hidden").hidden();
  // With both settings, "group" alone yields DisplayHelpOnMissingArgumentOrSubcommand listing leaf
  // and help, while "group lef" is an InvalidSubcommand with a tip.
  Command group("group");
  group.about("A group").subcommand_required().arg_required_else_help().subcommand(
      std::move(Command("leaf").about("A leaf")));
  // The order of subcommand() calls sets the order of the Commands list, which ShortHelpLayout
  // checks as paint, group, then the built-in help.
  Command top("tool");
  top.about("A tool")
      .version("1.2.3")
      .subcommand_required()
      .arg_required_else_help()
      .subcommand(std::move(paint))
      .subcommand(std::move(group))
      .subcommand(std::move(secret));
  return top;
}

// Prepends "tool" as the program name, then splits on single spaces and drops empty pieces. For
// example, "paint  wall" gives {"tool", "paint", "wall"} and "" gives just {"tool"}, so an empty
// argument has to be written as '' and cleared by the caller.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out{"tool"};
  size_t start = 0;
  // Trace for "a b": start 0 finds end 1 and pushes "a"; start 2 finds no space, so end becomes 3
  // and "b" is pushed; start 4 ends the loop.
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// On failure, it records a non-fatal test failure carrying the rendered error and returns empty
// results, so the calling test keeps running and its later expectations report the mismatch.
ParseResults parse_ok(const std::vector<std::string>& args) {
  auto outcome = try_parse(tool(), args);
  if (auto* e = std::get_if<CliError>(&outcome)) {
    ADD_FAILURE() << "parse failed: " << e->render();
    return ParseResults();
  }
  return std::move(std::get<ParseResults>(outcome));
}

// If parsing unexpectedly succeeds, it returns a placeholder DisplayHelp error with an empty
// message, so the caller's kind and message checks still run.
CliError parse_error(const std::vector<std::string>& args) {
  auto outcome = try_parse(tool(), args);
  if (auto* e = std::get_if<CliError>(&outcome)) return *e;
  ADD_FAILURE() << "parse succeeded";
  return CliError(Kind::DisplayHelp, "");
}

// The top-level results hold only the chosen subcommand; paint's own arguments live in the nested
// ParseResults taken out here.
ParseResults paint_results(const std::vector<std::string>& args) {
  ParseResults top = parse_ok(args);
  auto sub = top.take_subcommand();
  if (!sub) {
    ADD_FAILURE() << "no subcommand";
    return ParseResults();
  }
  EXPECT_EQ(sub->first, "paint");
  return std::move(sub->second);
}

// The third argument to setenv overwrites any existing value. The destructor unsets the variable
// rather than restoring a previous one, and only the name pointer is kept, so the name must
// outlive the guard; string literals do.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~EnvGuard() { unsetenv(name_); }

 private:
  const char* name_;
};

// Checks the source of each value (command line, default, or nullopt when absent) and that
// take_one and take_many remove the entry they read. "--tag a,b" is split on the delimiter and
// "--tag=c" adds a further occurrence.
TEST(CliParser, ValuesDefaultsAndSources) {
  ParseResults r = paint_results(words("paint wall --tag a,b -n --tag=c"));
  EXPECT_EQ(r.source("target"), ValueSource::CommandLine);
  EXPECT_EQ(r.source("times"), ValueSource::Default);
  EXPECT_EQ(r.source("level"), std::nullopt);
  EXPECT_EQ(r.take_one<std::filesystem::path>("target"), std::filesystem::path("wall"));
  EXPECT_EQ(r.take_one<uint16_t>("times"), 1);
  EXPECT_EQ(r.take_one<Color>("color"), Color::Red);
  // take_many flattens the occurrences: {"a","b"} and {"c"} read back as three values.
  EXPECT_EQ(r.take_many<std::string>("tag"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(r.take_one<bool>("dry_run"), true);
  EXPECT_EQ(r.take_one<bool>("wet"), false);
  EXPECT_EQ(r.take_one<std::string>("level"), std::nullopt);
  EXPECT_FALSE(r.contains("target")) << "take_one removes the entry";
  EXPECT_EQ(r.take_many<std::string>("tag"), std::nullopt);
  // Occurrences stay grouped as given.
  ParseResults again = paint_results(words("paint wall --tag a,b --tag c"));
  ASSERT_NE(again.entry("tag"), nullptr);
  // entry() does not flatten: "--tag a,b --tag c" keeps two occurrences, of two values and one
  // value.
  EXPECT_EQ(again.entry("tag")->occurrences.size(), 2u);
}

// A tip names only a visible subcommand or option, and only one similar enough to be a likely
// typo.
TEST(CliParser, NoTipForHiddenOrDissimilarNames) {
  // Covers a hidden subcommand, a subcommand nested one level down, a hidden option and names too
  // far from any real one: none of them may produce a "tip:".
  for (const char* line : {"secrt", "leaf", "zzz", "help secrt", "paint wall --internals",
                           "paint wall --zzz", "paint wall -x", "--lorem"}) {
    SCOPED_TRACE(line);
    CliError e = parse_error(words(line));
    EXPECT_THAT(e.render(), Not(HasSubstr("tip:")));
  }
}

TEST(CliParser, AcceptedForms) {
  struct Case {
    const char* line;
    const char* id;
    std::string expected;  // the text of the value, or "true" for a flag
  };
  // A Color is compared by its index, and a URL by its normalized href (lowercased host, trailing
  // slash). A leading "-" is taken as a value only after "=": "--level -5" is a NoValue error in
  // UsageErrors. "--" makes "-wall" positional, and "--secret=" gives an empty string.
  const Case cases[] = {
      {"paint wall 7", "times", "7"},
      {"paint --color=green wall", "color", "1"},
      {"paint wall --color lime", "color", "1"},  // an alias
      {"paint wall --color blue", "color", "2"},  // hidden values are accepted
      {"paint wall --level=-5", "level", "-5"},
      {"paint wall --level +7", "level", "7"},
      {"paint wall -nq", "quiet", "true"},
      {"paint -- -wall", "target", "-wall"},
      {"paint wall --secret=", "secret", ""},
      {"paint wall --site http://Example.COM", "site", "http://example.com/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ParseResults r = paint_results(words(c.line));
    const ParseResults::Entry* e = r.entry(c.id);
    ASSERT_NE(e, nullptr);
    // Reads the first value of the first occurrence. at() throws if the entry holds none, which
    // fails the case.
    const std::any& v = e->occurrences.at(0).at(0);
    std::string text;
    // Only the cast matching the stored type succeeds, so text gets that value's rendering; any
    // other type leaves text empty.
    if (auto* s = std::any_cast<std::string>(&v)) text = *s;
    if (auto* p = std::any_cast<std::filesystem::path>(&v)) text = p->string();
    if (auto* n = std::any_cast<uint16_t>(&v)) text = std::to_string(*n);
    if (auto* n = std::any_cast<int64_t>(&v)) text = std::to_string(*n);
    if (auto* b = std::any_cast<bool>(&v)) text = *b ? "true" : "false";
    if (auto* col = std::any_cast<Color>(&v)) text = std::to_string(static_cast<int>(*col));
    if (auto* u = std::any_cast<Url>(&v)) text = u->href();
    EXPECT_EQ(text, c.expected);
  }
}

TEST(CliParser, UsageErrors) {
  struct Case {
    const char* line;
    Kind kind;
    const char* message_part;
  };
  // "-dry-run" is read as a cluster of short flags, so '-d' is reported. "-1" is an unknown short
  // flag, not a value for [TIMES]. "--version" exists only on the top command. After "--",
  // "--help" is an extra positional.
  const Case cases[] = {
      {"pai", Kind::InvalidSubcommand,
       "unrecognized subcommand 'pai'\n\n  tip: a similar subcommand exists: 'paint'"},
      {"leaf", Kind::InvalidSubcommand, "unrecognized subcommand 'leaf'"},
      {"group lef", Kind::InvalidSubcommand, "tip: a similar subcommand exists: 'leaf'"},
      {"help pant", Kind::InvalidSubcommand, "tip: a similar subcommand exists: 'paint'"},
      {"--color red paint wall", Kind::UnknownArgument,
       "unexpected argument '--color' found\n\n  tip: give '--color' after the subcommand's name"},
      {"paint wall --colour red", Kind::UnknownArgument,
       "unexpected argument '--colour' found\n\n  tip: a similar option exists: '--color'"},
      {"paint wall --dry-rn=x", Kind::UnknownArgument,
       "unexpected argument '--dry-rn=x' found\n\n  tip: a similar option exists: '--dry-run'"},
      {"paint wall --hepl", Kind::UnknownArgument, "tip: a similar option exists: '--help'"},
      {"paint wall -dry-run", Kind::UnknownArgument,
       "unexpected argument '-d' found\n\n  tip: a similar option exists: '--dry-run'"},
      {"--verison", Kind::UnknownArgument, "tip: a similar option exists: '--version'"},
      {"paint wall -x", Kind::UnknownArgument, "unexpected argument '-x' found"},
      {"paint wall 1 2", Kind::UnknownArgument, "unexpected argument '2' found"},
      {"paint wall --version", Kind::UnknownArgument, "'--version'"},
      {"paint", Kind::MissingRequiredArgument, "not provided:\n  <TARGET>"},
      {"paint wall --level", Kind::NoValue, "a value is required for '--level <LEVEL>'"},
      {"paint wall --level -5", Kind::NoValue, "a value is required for '--level <LEVEL>'"},
      {"paint wall --color", Kind::NoValue, "[possible values: red, green]"},
      {"paint ''", Kind::NoValue, "a value is required for '<TARGET>' but none was supplied"},
      {"paint wall -n -n", Kind::UsedMultipleTimes, "'--dry-run' cannot be used multiple times"},
      {"paint wall --level 1 --level 2", Kind::UsedMultipleTimes, "'--level <LEVEL>'"},
      {"paint wall --dry-run=yes", Kind::TooManyValues, "unexpected value 'yes' for '--dry-run'"},
      {"paint wall --wet -n", Kind::ArgumentConflict,
       "the argument '--wet' cannot be used with '--dry-run'"},
      {"paint wall -n --wet", Kind::ArgumentConflict,
       "the argument '--wet' cannot be used with '--dry-run'"},
      {"paint wall 65536", Kind::InvalidValue,
       "invalid value '65536' for '[TIMES]': 65536 is not in 0..=65535"},
      {"paint wall -1", Kind::UnknownArgument, "'-1'"},
      {"paint wall --level 1.5", Kind::InvalidValue, "invalid digit found in string"},
      {"paint wall --level=", Kind::InvalidValue, "cannot parse integer from empty string"},
      {"paint wall --level=+", Kind::InvalidValue, "invalid digit found in string"},
      {"paint wall --level 9223372036854775808", Kind::InvalidValue,
       "number too large to fit in target type"},
      {"paint wall --level=-9223372036854775809", Kind::InvalidValue,
       "number too small to fit in target type"},
      {"paint wall --site example.com", Kind::InvalidValue,
       "invalid value 'example.com' for '--site <SITE>': relative URL without a base"},
      {"paint wall --color Red", Kind::InvalidValue,
       "[possible values: red, green]\n\n  tip: a similar value exists: 'red'"},
      {"paint wall --color gren", Kind::InvalidValue, "tip: a similar value exists: 'green'"},
      {"paint wall -- 3 --help", Kind::UnknownArgument, "unexpected argument '--help' found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = words(c.line);
    for (auto& a : args) {
      // words() drops empty pieces, so '' is written for an empty argument and turned into one
      // here.
      if (a == "''") a.clear();
    }
    CliError e = parse_error(args);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_THAT(e.message(), HasSubstr(c.message_part));
    // Every usage error in the table goes to stderr with exit code 2.
    EXPECT_TRUE(e.use_stderr());
    EXPECT_EQ(e.exit_code(), 2);
  }
}

// The whole message is compared: with no similar value there is no tip, and the hidden "blue" is
// not among the possible values.
TEST(CliParser, ChoiceErrorWithoutSuggestion) {
  CliError e = parse_error(words("paint wall --color xyz"));
  EXPECT_EQ(e.message(),
            "invalid value 'xyz' for '--color <COLOR>'\n  [possible values: red, green]");
}

TEST(CliParser, ErrorReportLayout) {
  CliError e = parse_error(words("group leaf --x"));
  // A parse error renders the message, the usage line of the command path reached ("tool group
  // leaf") and a pointer to --help.
  EXPECT_EQ(e.render(),
            "error: unexpected argument '--x' found\n\n"
            "Usage: tool group leaf\n\n"
            "For more information, try '--help'.\n");
  CliError bare(Kind::MissingSubcommand, "a subcommand is required but one was not provided");
  EXPECT_EQ(bare.render(), "error: a subcommand is required but one was not provided\n");
  // A CliError built by hand renders only its message until format() supplies the command and its
  // name, which adds the usage block.
  bare.format(tool(), "tool");
  EXPECT_THAT(bare.render(), HasSubstr("\n\nUsage: tool <COMMAND>\n"));
}

TEST(CliParser, InvalidUtf8) {
  // The invalid byte is shown as U+FFFD (EF BF BD) in the message, while a path positional keeps
  // the raw byte.
  CliError text = parse_error({"tool", "paint", "wall", "--secret", "a\xff"});
  EXPECT_EQ(text.kind(), Kind::InvalidUtf8);
  EXPECT_THAT(text.message(), HasSubstr("a\xEF\xBF\xBD"));
  // Paths are taken as bytes.
  ParseResults r = paint_results({"tool", "paint", "w\xff"});
  EXPECT_EQ(r.take_one<std::filesystem::path>("target")->string(), "w\xff");
}

TEST(CliParser, HelpAndVersionRequests) {
  struct Case {
    const char* line;
    Kind kind;
    const char* part;
  };
  // Arguments are read in order, so an invalid --level before --help is reported, while -h before
  // it wins. A bare "--" counts as an argument, so instead of the help-on-empty request it gives
  // MissingSubcommand.
  const Case cases[] = {
      {"--version", Kind::DisplayVersion, "tool 1.2.3\n"},
      {"-V", Kind::DisplayVersion, "tool 1.2.3\n"},
      {"-h", Kind::DisplayHelp, "Usage: tool <COMMAND>"},
      {"help", Kind::DisplayHelp, "A tool\n\nUsage: tool <COMMAND>"},
      {"help paint", Kind::DisplayHelp, "Usage: tool paint [OPTIONS] <TARGET> [TIMES]"},
      {"help group leaf", Kind::DisplayHelp, "A leaf\n\nUsage: tool group leaf"},
      {"group help leaf", Kind::DisplayHelp, "Usage: tool group leaf"},
      {"paint --help", Kind::DisplayHelp, "Possible values:"},
      {"paint wall --level x --help", Kind::InvalidValue, "--level"},  // words are read in order
      {"paint -h --level x", Kind::DisplayHelp, "Paint something"},
      {"secret --help", Kind::DisplayHelp, "Hidden"},
      {"", Kind::DisplayHelpOnMissingArgumentOrSubcommand, "Usage: tool <COMMAND>"},
      {"group", Kind::DisplayHelpOnMissingArgumentOrSubcommand, "  leaf  A leaf\n  help"},
      {"--", Kind::MissingSubcommand, "'tool' requires a subcommand"},
      {"help nothing", Kind::InvalidSubcommand, "unrecognized subcommand 'nothing'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CliError e = parse_error(words(c.line));
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_THAT(e.render(), HasSubstr(c.part));
    // DisplayHelpOnMissingArgumentOrSubcommand is rendered like help but exits with 2, like an
    // error.
    bool to_stdout = c.kind == Kind::DisplayHelp || c.kind == Kind::DisplayVersion;
    EXPECT_EQ(e.exit_code(), to_stdout ? 0 : 2);
  }
}

TEST(CliParser, ShortHelpLayout) {
  // With these set, help shows level's value as "=3" and hides secret's value. The unset site
  // shows an empty value; "internal" and the hidden "blue" do not appear.
  EnvGuard level("TOOL_TEST_LEVEL", "3");
  EnvGuard secret("TOOL_TEST_SECRET", "hunter2");
  std::string help =
      tool().find_subcommand("paint")->render_help(Command::HelpKind::Short, "tool paint");
  EXPECT_EQ(help,
            "Paint something\n"
            "\n"
            "Usage: tool paint [OPTIONS] <TARGET> [TIMES]\n"
            "\n"
            "Arguments:\n"
            "  <TARGET>\n"
            "  [TIMES]                [default: 1]\n"
            "\n"
            "Options:\n"
            "      --color <COLOR>    [default: red] [possible values: red, green]\n"
            "      --tag <TAG>        Tags\n"
            "      --level <LEVEL>    [env: TOOL_TEST_LEVEL=3]\n"
            "      --secret <SECRET>  Secret [env: TOOL_TEST_SECRET]\n"
            "      --site <SITE>      [env: TOOL_TEST_SITE=]\n"
            "  -n, --dry-run          Do nothing\n"
            "      --wet\n"
            "  -q, --quiet\n"
            "  -h, --help             Print help (see more with '--help')\n");
  // The top command's Commands list includes the built-in help but not the hidden secret, and its
  // options include -V because a version is set.
  std::string top = tool().render_help(Command::HelpKind::Short, "tool");
  EXPECT_THAT(top,
              HasSubstr("Commands:\n  paint  Paint something\n  group  A group\n"
                        "  help   Print this message or the help of the given subcommand(s)\n"));
  EXPECT_THAT(top, Not(HasSubstr("secret")));
  EXPECT_THAT(top, HasSubstr("  -V, --version  Print version\n"));
}

TEST(CliParser, LongHelpLayout) {
  // Long help puts each description on the line after the option and lists the visible choices
  // with their help; the hidden "blue" is left out.
  std::string help =
      tool().find_subcommand("paint")->render_help(Command::HelpKind::Long, "tool paint");
  EXPECT_THAT(help, HasSubstr("      --color <COLOR>\n"
                              "          [default: red]\n"
                              "\n"
                              "          Possible values:\n"
                              "          - red:   Warm\n"
                              "          - green: Calm\n"
                              "\n"
                              "      --tag <TAG>\n"
                              "          Tags\n"));
  EXPECT_THAT(help, HasSubstr("  -h, --help\n          Print help (see a summary with '-h')\n"));
  EXPECT_THAT(help, Not(HasSubstr("internal")));
}

TEST(CliParser, EnvironmentFallbacks) {
  // A command-line value beats the variable, and ValueSource records Environment when the variable
  // supplied the value.
  EnvGuard level("TOOL_TEST_LEVEL", "12");
  ParseResults r = paint_results(words("paint wall"));
  EXPECT_EQ(r.source("level"), ValueSource::Environment);
  EXPECT_EQ(r.take_one<int64_t>("level"), 12);
  ParseResults given = paint_results(words("paint wall --level 4"));
  EXPECT_EQ(given.take_one<int64_t>("level"), 4);

  // This stays set for the rest of the test, so a plain "paint wall" now fails on the variable's
  // value, while runs that give --site, stop before paint's values, or ask for help do not.
  EnvGuard site("TOOL_TEST_SITE", "not a url");
  CliError e = parse_error(words("paint wall"));
  EXPECT_EQ(e.kind(), Kind::InvalidValue);
  EXPECT_THAT(e.message(), HasSubstr("'not a url' for '--site <SITE>'"));
  // Given on the command line, the variable is never parsed; other commands never read it.
  ParseResults ok = paint_results(words("paint wall --site https://a.example"));
  EXPECT_EQ(ok.take_one<Url>("site")->href(), "https://a.example/");
  EXPECT_EQ(parse_error(words("group")).kind(), Kind::DisplayHelpOnMissingArgumentOrSubcommand);
  EXPECT_EQ(parse_error(words("paint --help")).kind(), Kind::DisplayHelp);
}

// The definer runs only when parsing enters "later" or its detailed help is asked for. The
// top-level help lists it from the name and description given here, without running the definer.
TEST(CliParser, DeferredSubcommandIsDefinedOnlyWhenReached) {
  int defined = 0;
  // Each call builds a fresh tree, so every run that reaches "later" defines it again; the count
  // therefore reaches 2 after "help later".
  auto make = [&defined] {
    Command top = tool();
    top.subcommand(
        "later", "Defined on demand",
        [&defined](Command& c) {
          ++defined;
          c.arg(std::move(Arg("depth").value_parser(ValueParser::int64()).help("How deep")));
        },
        false);
    return top;
  };
  EXPECT_TRUE(std::holds_alternative<ParseResults>(try_parse(make(), words("paint wall"))));
  EXPECT_EQ(defined, 0);
  auto help = try_parse(make(), words("--help"));
  ASSERT_TRUE(std::holds_alternative<CliError>(help));
  EXPECT_THAT(std::get<CliError>(help).render(), HasSubstr("  later  Defined on demand\n"));
  EXPECT_EQ(defined, 0);

  auto outcome = try_parse(make(), words("later --depth 3"));
  ASSERT_TRUE(std::holds_alternative<ParseResults>(outcome));
  EXPECT_EQ(defined, 1);
  auto sub = std::get<ParseResults>(outcome).take_subcommand();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->second.take_one<int64_t>("depth"), 3);
  auto later_help = try_parse(make(), words("help later"));
  ASSERT_TRUE(std::holds_alternative<CliError>(later_help));
  EXPECT_THAT(std::get<CliError>(later_help).render(), HasSubstr("--depth <DEPTH>"));
  EXPECT_EQ(defined, 2);
}

// parse_or_exit ends the process: a version request exits with 0, and an error exits with 2 after
// writing the rendered error, which the pattern matches.
TEST(CliParserDeathTest, ParseOrExitEndsTheProcessWithTheRequestOrError) {
  const char* version[] = {"tool", "--version"};
  EXPECT_EXIT(parse_or_exit(tool(), 2, version), ::testing::ExitedWithCode(0), "");
  const char* typo[] = {"tool", "pant"};
  EXPECT_EXIT(parse_or_exit(tool(), 2, typo), ::testing::ExitedWithCode(2),
              "error: unrecognized subcommand 'pant'");
}

TEST(CliParserDeathTest, ReadingAsAnotherTypeIsADefect) {
  ParseResults r = paint_results(words("paint wall"));
  // "times" is stored as uint16_t, so reading it as a string aborts with an internal error naming
  // both types. The pattern stops at "std::", so the spelling of the requested type's full name
  // does not matter.
  EXPECT_DEATH(r.take_one<std::string>("times"),
               "internal error: the command line stores argument `times` as unsigned short but it "
               "is read as std::");
}

TEST(JaroSimilarity, Table) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  // Worked case: "MARTHA" and "MARHTA" match all 6 characters with one transposition (T/H
  // swapped), giving (6/6 + 6/6 + 5/6) / 3 = 0.9444. Case counts as a difference, and the accented
  // pair matches only 't' of three characters each, (1/3 + 1/3 + 1) / 3 = 0.5556, so characters
  // are compared as code points, not bytes.
  const Case cases[] = {
      {"", "", 1.0},
      {"abc", "", 0.0},
      {"abc", "abc", 1.0},
      {"abc", "xyz", 0.0},
      {"blg", "blog", 0.9167},
      {"pr", "pre", 0.8889},
      {"MARTHA", "MARHTA", 0.9444},
      {"DIXON", "DICKSONX", 0.7667},
      {"Note", "note", 0.8333},
      {"\u00e9t\u00e9", "ete", 0.5556},
  };
  for (const auto& c : cases) {
    // The expected values are rounded to four places, hence the 1e-4 tolerance.
    EXPECT_NEAR(jaro_similarity(c.a, c.b), c.expected, 1e-4) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace vorb::base
