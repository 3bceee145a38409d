/*
 * Tests the vorb.toml reader and checker. parse_project_config turns TOML text into a
 * ProjectConfig or throws a ConfigError of kind Syntax, even for unknown keys and wrong value
 * types. validate_project_config returns rule breaches of an already built record as a list of
 * messages. decode_project_config gives the reader's Syntax errors for bad text and, for text that
 * reads, throws kind Invalid carrying the same messages the checker produces. A parameterized
 * suite pins the exact message of the first fault in each bad document; the other tests cover
 * defaults, every key, alternative forms of records and enumerations, error formatting with line
 * and column, and the debug forms.
 */
#include "vorb-core/config.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

// The smallest document that reads: a project section with only its two required keys. Most cases
// append further tables to it so that their fault lies outside the project section.
const std::string kProject = "[project]\nslug = \"notes\"\ntitle = \"Notes\"\n";

// The reader's message for `text`, or "ok" when it reads.
std::string reader_message(const std::string& text) {
  // Both outcomes return a string, so a document that unexpectedly reads fails the comparison
  // against its expected message instead of leaving the case unchecked.
  try {
    parse_project_config(text);
    return "ok";
  } catch (const ConfigError& e) {
    // Reader faults must all be Syntax errors, including unknown fields and wrong types, not only
    // malformed TOML.
    EXPECT_EQ(e.kind(), ConfigError::Kind::Syntax);
    return e.syntax_error()->message;
  }
}

// One document and the exact message expected for the first fault the reader reports in it.
struct ReaderCase {
  std::string text;
  std::string message;
};

class ReaderMessages : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderMessages, FirstFaultInByteOrder) {
  // The document is streamed into the failure output so a failing instance can be identified among
  // the generated ones.
  EXPECT_EQ(reader_message(GetParam().text), GetParam().message) << GetParam().text;
}

// Keys are visited in byte order, not file order, so the first fault reported can lie later in the
// text: `alpha` is named before `zeta`, and `access` and `build` fail before `project`. An
// enumeration takes either its name or a one-entry table whose value is an empty table or array. A
// datetime reaches the record reader as a map with one internal key, which explains the
// `$__toml_private_datetime` field and the "map" found for `gpu`. A float of 1e300 is printed
// written out in full: 1, then 300 zeros, then `.0`.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReaderMessages,
    testing::Values(
        ReaderCase{"", "missing field `project`"},
        ReaderCase{"[access]\ntier = \"public\"\n", "missing field `project`"},
        ReaderCase{"[project]\nslug = \"a\"\ntitle = \"b\"\nname = \"x\"\n",
                   "unknown field `name`, expected one of `slug`, `title`, `kind`, `description`"},
        ReaderCase{"[project]\nSlug = \"a\"\ntitle = \"b\"\n",
                   "unknown field `Slug`, expected one of `slug`, `title`, `kind`, `description`"},
        ReaderCase{kProject + "[site]\n",
                   "unknown field `site`, expected one of `project`, `access`, `build`, "
                   "`resources`, `math`"},
        ReaderCase{kProject + "[access]\nx = 1\n",
                   "unknown field `x`, expected `tier` or `grants`"},
        ReaderCase{kProject + "[math]\nx = 1\n",
                   "unknown field `x`, expected `macros` or `macros_file`"},
        ReaderCase{kProject + "[access.grants]\norgs = []\n",
                   "unknown field `orgs`, expected `users` or `teams`"},
        ReaderCase{kProject + "[build]\nzeta = 1\nalpha = 1\n",
                   "unknown field `alpha`, expected one of `image`, `gpu`, `timeout`, `network`"},
        ReaderCase{
            kProject + "[resources]\nrepos = 1\n",
            "unknown field `repos`, expected one of `repo`, `mlflow_experiments`, `packages`"},
        // [access] is met before [project], whatever the file order.
        ReaderCase{"[project]\nname = 1\n[access]\nbad = 1\n",
                   "unknown field `bad`, expected `tier` or `grants`"},
        ReaderCase{"[project]\nname = 1\n",
                   "unknown field `name`, expected one of `slug`, `title`, `kind`, `description`"},
        ReaderCase{"[project]\nkind = \"blog\"\n", "missing field `slug`"},
        ReaderCase{"[project]\nslug = \"a\"\n", "missing field `title`"},
        // Enumerations.
        ReaderCase{kProject + "[build]\nimage = \"gpu\"\n",
                   "unknown variant `gpu`, expected one of `base`, `python`, `julia`, "
                   "`python-julia`, `cuda`"},
        ReaderCase{kProject + "[build]\nimage = \"Python\"\n",
                   "unknown variant `Python`, expected one of `base`, `python`, `julia`, "
                   "`python-julia`, `cuda`"},
        ReaderCase{"[project]\nslug = \"a\"\ntitle = \"b\"\nkind = \"book\"\n",
                   "unknown variant `book`, expected `project` or `blog`"},
        ReaderCase{kProject + "[build]\nnetwork = [\"pypi\"]\n",
                   "unknown variant `pypi`, expected `mlflow`"},
        ReaderCase{kProject + "[access]\ntier = \"Public\"\n",
                   "unknown variant `Public`, expected one of `public`, `internal`, `private`"},
        ReaderCase{kProject + "[build]\nimage = {}\n",
                   "wanted exactly 1 element, found 0 elements"},
        ReaderCase{kProject + "[build]\nimage = { python = {}, cuda = {} }\n",
                   "wanted exactly 1 element, more than 1 element"},
        ReaderCase{kProject + "[build]\nimage = { gpu = {} }\n",
                   "unknown variant `gpu`, expected one of `base`, `python`, `julia`, "
                   "`python-julia`, `cuda`"},
        ReaderCase{kProject + "[build]\nimage = { python = { a = 1 } }\n", "expected empty table"},
        ReaderCase{kProject + "[build]\nimage = { python = [1] }\n", "expected empty array"},
        ReaderCase{kProject + "[build]\nimage = { python = 1 }\n", "expected table, found integer"},
        ReaderCase{kProject + "[build]\nimage = { python = \"x\" }\n",
                   "expected table, found string"},
        ReaderCase{kProject + "[build]\nimage = { python = 1.5 }\n", "expected table, found float"},
        ReaderCase{kProject + "[build]\nimage = { python = true }\n",
                   "expected table, found boolean"},
        ReaderCase{kProject + "[build]\nimage = { python = 1979-05-27 }\n",
                   "expected table, found datetime"},
        ReaderCase{kProject + "[build]\nimage = 3\n", "wanted string or table"},
        ReaderCase{kProject + "[build]\nimage = [\"python\"]\n", "wanted string or table"},
        ReaderCase{kProject + "[build]\nimage = 1979-05-27\n", "wanted string or table"},
        // Invalid types, with each form of the found value.
        ReaderCase{kProject + "[build]\ntimeout = 90\n",
                   "invalid type: integer `90`, expected a string"},
        ReaderCase{kProject + "[build]\ngpu = \"true\"\n",
                   "invalid type: string \"true\", expected a boolean"},
        ReaderCase{kProject + "[build]\ngpu = 1\n",
                   "invalid type: integer `1`, expected a boolean"},
        ReaderCase{kProject + "[build]\ngpu = 2.0\n",
                   "invalid type: floating point `2.0`, expected a boolean"},
        ReaderCase{
            kProject + "[build]\ngpu = 1e300\n",
            "invalid type: floating point `1" + std::string(300, '0') + ".0`, expected a boolean"},
        ReaderCase{kProject + "[build]\ngpu = 0.1\n",
                   "invalid type: floating point `0.1`, expected a boolean"},
        ReaderCase{kProject + "[build]\ngpu = -inf\n",
                   "invalid type: floating point `-inf`, expected a boolean"},
        ReaderCase{kProject + "[build]\ngpu = []\n", "invalid type: sequence, expected a boolean"},
        ReaderCase{kProject + "[build]\ngpu = {}\n", "invalid type: map, expected a boolean"},
        ReaderCase{kProject + "[build]\ngpu = 1979-05-27T07:32:00Z\n",
                   "invalid type: map, expected a boolean"},
        ReaderCase{kProject + "[resources]\nrepo = false\n",
                   "invalid type: boolean `false`, expected a string"},
        ReaderCase{kProject + "[build]\nnetwork = \"mlflow\"\n",
                   "invalid type: string \"mlflow\", expected a sequence"},
        ReaderCase{kProject + "[resources]\npackages = [\"a\", 1]\n",
                   "invalid type: integer `1`, expected a string"},
        ReaderCase{kProject + "[math]\nmacros = []\n", "invalid type: sequence, expected a map"},
        ReaderCase{kProject + "[math]\nmacros = { R = 1 }\n",
                   "invalid type: integer `1`, expected a string"},
        ReaderCase{"project = \"notes\"\n",
                   "invalid type: string \"notes\", expected struct ProjectSection"},
        ReaderCase{"project = \"a\\\"b\\\\c\\n\\u0001\"\n",
                   "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\", expected struct ProjectSection"},
        ReaderCase{"build = true\n" + kProject,
                   "invalid type: boolean `true`, expected struct BuildConfig"},
        ReaderCase{kProject + "[access]\ngrants = 1\n",
                   "invalid type: integer `1`, expected struct Grants"},
        ReaderCase{"project = 1979-05-27\n",
                   "unknown field `$__toml_private_datetime`, expected one of `slug`, `title`, "
                   "`kind`, `description`"},
        // Records given as arrays.
        ReaderCase{"project = [\"a\"]\n",
                   "invalid length 1, expected struct ProjectSection with 4 elements"},
        ReaderCase{"project = []\n",
                   "invalid length 0, expected struct ProjectSection with 4 elements"},
        ReaderCase{"project = [1]\n", "invalid type: integer `1`, expected a string"},
        // Time limits refused by parse_timeout.
        ReaderCase{kProject + "[build]\ntimeout = \"90\"\n", "`90` has no unit (use s, m or h)"},
        ReaderCase{kProject + "[build]\ntimeout = \"0s\"\n", "timeout must be longer than zero"}));

// Leaving a section out and writing it as an empty table must give equal records, so every field
// in every section has a default and an empty table adds nothing. The default timeout is 1800
// seconds, which is 30 minutes.
TEST(ParseProjectConfig, DefaultsEqualEmptySections) {
  ProjectConfig minimal = parse_project_config(kProject);
  ProjectConfig written =
      parse_project_config(kProject + "[access]\n[access.grants]\n[build]\n[resources]\n[math]\n");
  EXPECT_EQ(minimal, written);
  EXPECT_EQ(minimal.project.kind, ProjectKind::Project);
  EXPECT_FALSE(minimal.project.description);
  EXPECT_EQ(minimal.access.tier, Tier::Private);
  EXPECT_TRUE(minimal.access.grants.empty());
  EXPECT_EQ(minimal.build.image, BuildImage::Base);
  EXPECT_FALSE(minimal.build.gpu);
  EXPECT_EQ(minimal.build.timeout.seconds, 1800u);
  EXPECT_TRUE(minimal.build.network.empty());
  EXPECT_EQ(minimal.resources, Resources{});
  EXPECT_EQ(minimal.math, MathConfig{});
}

// Duplicates are kept as written: users "a","a" and network "mlflow" twice each give two entries.
// An empty description is present rather than absent. Single-quoted literal strings keep their
// backslashes, and a quoted key may itself start with a backslash.
TEST(ParseProjectConfig, ReadsEveryKey) {
  ProjectConfig c = parse_project_config(
      "[project]\nslug = \"n\"\ntitle = \"T\"\nkind = \"blog\"\ndescription = \"\"\n"
      "[access]\ntier = \"public\"\ngrants = { users = [\"a\", \"a\"], teams = [\"o/t\"] }\n"
      "[build]\nimage = { python-julia = [] }\ngpu = true\ntimeout = \"2h\"\n"
      "network = [\"mlflow\", \"mlflow\"]\n"
      "[resources]\nrepo = \"o/n\"\nmlflow_experiments = [\"x*\"]\npackages = [\"p\"]\n"
      "[math]\nmacros = { R = '\\mathbb{R}', '\\alpha' = 'a' }\nmacros_file = \"m.tex\"\n");
  EXPECT_EQ(c.project.kind, ProjectKind::Blog);
  EXPECT_EQ(c.project.description, "");
  EXPECT_EQ(c.access.tier, Tier::Public);
  EXPECT_EQ(c.access.grants.users, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(c.access.grants.teams, (std::vector<std::string>{"o/t"}));
  // `python-julia` maps to PythonJulia here through the one-entry table form, using an empty array
  // as its value.
  EXPECT_EQ(c.build.image, BuildImage::PythonJulia);
  EXPECT_TRUE(c.build.gpu);
  // "2h" is 2 × 3600 = 7200 seconds.
  EXPECT_EQ(c.build.timeout.seconds, 7200u);
  EXPECT_EQ(c.build.network.size(), 2u);
  EXPECT_EQ(c.resources.repo, "o/n");
  EXPECT_EQ(c.resources.mlflow_experiments, (std::vector<std::string>{"x*"}));
  EXPECT_EQ(c.resources.packages, (std::vector<std::string>{"p"}));
  EXPECT_EQ(c.math.macros,
            (std::map<std::string, std::string>{{"R", "\\mathbb{R}"}, {"\\alpha", "a"}}));
  EXPECT_EQ(c.math.macros_file, "m.tex");
}

// An array fills a record's fields by position: ["s", "t"] sets slug and title and leaves kind and
// description at their defaults. An empty array for build gives the default BuildConfig, and
// ["internal"] for access sets tier, its first field.
TEST(ParseProjectConfig, RecordsAsArraysAndEnumsAsTables) {
  ProjectConfig c =
      parse_project_config("project = [\"s\", \"t\"]\nbuild = []\naccess = [\"internal\"]\n");
  EXPECT_EQ(c.project.slug, "s");
  EXPECT_EQ(c.project.title, "t");
  EXPECT_EQ(c.project.kind, ProjectKind::Project);
  EXPECT_EQ(c.build, BuildConfig{});
  EXPECT_EQ(c.access.tier, Tier::Internal);
  EXPECT_EQ(parse_project_config(kProject + "[build]\nimage = { python = {} }\n").build.image,
            BuildImage::Python);
  // "7h" reads as 7 × 3600 = 25200 seconds. The reader accepts it even though validation later
  // refuses anything over the 6h limit.
  EXPECT_EQ(parse_project_config(kProject + "[build]\ntimeout = \"7h\"\n").build.timeout.seconds,
            25200u);
}

// decode_project_config reports reader faults in the same located form. The key indented by two
// spaces starts at column 3 and is underlined for its four characters.
TEST(ParseProjectConfig, ErrorLocatesTheKeyByLineAndColumn) {
  try {
    decode_project_config("[project]\nslug = \"a\"\ntitle = \"b\"\n  name = 1\n");
    FAIL();
  } catch (const ConfigError& e) {
    EXPECT_EQ(format_config_error(e),
              "vorb.toml: TOML parse error at line 4, column 3\n"
              "  |\n"
              "4 |   name = 1\n"
              "  |   ^^^^\n"
              "unknown field `name`, expected one of `slug`, `title`, `kind`, `description`");
    // keys holds the path from the document root down to the offending key.
    EXPECT_EQ(e.syntax_error()->keys, (std::vector<std::string>{"project", "name"}));
  }
}

// Documents that python3's tomllib refuses: each is a syntax error with a line and a column.
TEST(ParseProjectConfig, TomlSyntaxFaultsAreSyntaxErrors) {
  const std::pair<const char*, int> cases[] = {
      {"a = 1\na = 2\n", 2},
      {"[project]\n[project]\n", 2},
      {"x = \n", 1},
      {"x = \"open\n", 1},
      {"x = 'a\nb'\n", 1},
      {"[a\n", 1},
      {"x = [1, 2\n", 2},
      {"x = 01\n", 1},
      {"x = 1__0\n", 1},
      {"x = 1.\n", 1},
      {"x = .5\n", 1},
      {"x = tru\n", 1},
      {"x = { a = 1, }\n", 1},
      {"x = { a = 1\n, b = 2 }\n", 1},
      {"x = \"\\q\"\n", 1},
      {"x = 1979-13-01\n", 1},
      {"a.b = 1\na = 2\n", 2},
      {"[[a]]\n[a]\n", 2},
      {"x = \"\x01\"\n", 1},
      {"\xff = 1\n", 1},
      {"k = 1 2\n", 1},
      {"a = 1\xc3\xa9\n", 1},
      {"[a\xe3\x80\x81]\n", 1},
      {"[.a]\n", 1},
      {"[ [.a]]\n", 1},
      {"[a..b]\n", 1},
      {"\xef\xbb\xbf[project]\n", 1},
      {"= 1\n", 1},
  };
  for (const auto& [text, line] : cases) {
    try {
      parse_project_config(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ConfigError& e) {
      // ASSERT_EQ returns from the whole test body, so an error of another kind ends the loop and
      // leaves the remaining documents unchecked.
      ASSERT_EQ(e.kind(), ConfigError::Kind::Syntax);
      EXPECT_TRUE(format_config_error(e).starts_with("vorb.toml: TOML parse error at line " +
                                                     std::to_string(line) + ", column "))
          << text << "\n"
          << format_config_error(e);
    }
  }
}

// A record that passes validation: a default ProjectConfig plus slug and title, whose defaults
// fail the checks. Tests break one field at a time from here.
ProjectConfig valid_config() {
  ProjectConfig c;
  c.project.slug = "notes";
  c.project.title = "Notes";
  return c;
}

TEST(ValidateProjectConfig, ValidRecordHasNoProblems) {
  ProjectConfig c = valid_config();
  // The limit is inclusive: 21600 seconds, exactly 6h, passes.
  c.build.timeout.seconds = 21600;
  c.resources.repo = "owner//name";
  // A single leading backslash is allowed in a macro name, while the two backslashes in the next
  // test fail.
  c.math.macros = {{"R", "x"}, {"\\mathbb", "y"}};
  c.math.macros_file = "tex/m.tex";
  // A repeated login is not a problem for the checker.
  c.access.grants.users = {"a", "a"};
  EXPECT_EQ(validate_project_config(c), std::vector<std::string>{});
}

TEST(ValidateProjectConfig, EveryRuleInOrder) {
  ProjectConfig c = valid_config();
  // The order of problems follows the fields: slug, title, timeout, repo, macros, macros_file,
  // grants. Macros are reported in the map's byte order of keys: the empty name, then `R2`, then
  // the one starting with backslashes.
  c.project.slug = "Notes";
  // Tabs and the ideographic space count as blank, so the title is reported as empty.
  c.project.title = " \t\u3000";
  c.build.timeout.seconds = 25200;
  c.resources.repo = "owner";
  c.math.macros = {{"R2", "x"}, {"\\\\R", "y"}, {"", "z"}};
  c.math.macros_file = "/tmp/m.tex";
  // The first list is users, where "ok" passes and "bad user!" fails; the second is teams, where
  // `x` lacks the `org/team` form.
  c.access.grants = {{"ok", "bad user!"}, {"x"}};
  EXPECT_EQ(validate_project_config(c),
            (std::vector<std::string>{
                "project.slug `Notes` must be lowercase letters, digits and hyphens",
                "project.title is empty",
                "build.timeout 7h is longer than the 6h limit",
                "resources.repo `owner` must be `owner/name`",
                "math.macros: `` is not a macro name (letters only)",
                "math.macros: `R2` is not a macro name (letters only)",
                "math.macros: `\\\\R` is not a macro name (letters only)",
                "math.macros_file `/tmp/m.tex`: path is absolute",
                "access.grants: `bad user!` is not a valid GitHub login",
                "access.grants: `x` is not a GitHub team (expected `org/team`)",
            }));
}

TEST(ValidateProjectConfig, Slugs) {
  // Valid slugs shown here have 1 to 64 characters drawn from lowercase ASCII letters, digits and
  // hyphens. They may start with a digit and contain doubled hyphens, but may not begin or end
  // with a hyphen.
  for (std::string slug : {std::string("a"), std::string("a-b"), std::string("a--b"),
                           std::string("2024-notes"), std::string(64, 'a')}) {
    EXPECT_TRUE(is_valid_slug(slug)) << slug;
  }
  for (std::string slug : {"", "-a", "a-", "A", "a_b", "a.b", "\xc3\xa9"}) {
    EXPECT_FALSE(is_valid_slug(slug)) << slug;
  }
  EXPECT_FALSE(is_valid_slug(std::string(65, 'a')));
}

TEST(ValidateProjectConfig, TimeLimitAndRepository) {
  // The limit message uses the largest unit that divides the value exactly. 21660 = 361 × 60 gives
  // "361m", 21601 gives "21601s", and 25200 in the test above gives "7h". The largest uint64 value
  // is printed in seconds without overflowing.
  const std::pair<std::uint64_t, std::string> limits[] = {
      {21600, ""},
      {21660, "build.timeout 361m is longer than the 6h limit"},
      {21601, "build.timeout 21601s is longer than the 6h limit"},
      {UINT64_MAX, "build.timeout 18446744073709551615s is longer than the 6h limit"},
  };
  for (const auto& [seconds, text] : limits) {
    ProjectConfig c = valid_config();
    c.build.timeout.seconds = seconds;
    auto problems = validate_project_config(c);
    // Only the first problem is compared; an empty list becomes "" so that the passing row
    // matches.
    EXPECT_EQ(problems.empty() ? "" : problems.front(), text);
  }
  // These accepted values show the repo rule does not require two non-empty parts around a single
  // slash.
  for (const char* repo : {"o/n", "owner//name", "/owner/name", "owner/name/"}) {
    ProjectConfig c = valid_config();
    c.resources.repo = repo;
    EXPECT_TRUE(validate_project_config(c).empty()) << repo;
  }
  for (const char* repo : {"owner", "owner/name/extra", "", "/"}) {
    ProjectConfig c = valid_config();
    c.resources.repo = repo;
    EXPECT_EQ(validate_project_config(c),
              std::vector<std::string>{"resources.repo `" + std::string(repo) +
                                       "` must be `owner/name`"});
  }
}

// decode runs the checks after a successful read. It joins the problems with "; " after a
// "vorb.toml: " prefix, and display() returns that same text. The compact debug form lists the
// problems as quoted strings.
TEST(DecodeProjectConfig, InvalidJoinsProblems) {
  try {
    decode_project_config("[project]\nslug = \"A\"\ntitle = \"  \"\n[build]\ntimeout = \"7h\"\n");
    FAIL();
  } catch (const ConfigError& e) {
    EXPECT_EQ(e.kind(), ConfigError::Kind::Invalid);
    EXPECT_EQ(e.problems().size(), 3u);
    EXPECT_EQ(format_config_error(e),
              "vorb.toml: project.slug `A` must be lowercase letters, digits and hyphens; "
              "project.title is empty; build.timeout 7h is longer than the 6h limit");
    EXPECT_EQ(e.display(), format_config_error(e));
    EXPECT_EQ(debug_config_error(e, DebugStyle::Compact),
              "Invalid([\"project.slug `A` must be lowercase letters, digits and hyphens\", "
              "\"project.title is empty\", \"build.timeout 7h is longer than the 6h limit\"])");
  }
}

// A datetime for macros is not refused as a type fault. It reads as a one-key map, and that
// internal key then fails the macro-name rule as an Invalid problem.
TEST(DecodeProjectConfig, DateTimeMacrosAreRefusedByTheNameRule) {
  try {
    decode_project_config(kProject + "[math]\nmacros = 1979-05-27\n");
    FAIL();
  } catch (const ConfigError& e) {
    EXPECT_EQ(e.problems(), std::vector<std::string>{"math.macros: `$__toml_private_datetime` is "
                                                     "not a macro name (letters only)"});
  }
}

TEST(DecodeProjectConfig, SyntaxDebugForm) {
  try {
    decode_project_config("x = \n");
    FAIL();
  } catch (const ConfigError& e) {
    // Only the opening of the pretty debug form and its input, keys and start of the span are
    // fixed. The message text and span values are left unchecked.
    std::string debug = debug_config_error(e, DebugStyle::Pretty);
    EXPECT_TRUE(debug.starts_with("Syntax(\n    TomlError {\n        message: ")) << debug;
    EXPECT_NE(debug.find("\n        input: \"x = \\n\",\n        keys: [],\n        span: Some("),
              std::string::npos)
        << debug;
  }
}

}  // namespace
}  // namespace vorb::core
