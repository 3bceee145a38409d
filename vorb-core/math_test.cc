/*
 * Tests the math setup functions. serialize_math_setup writes compact JSON with macros as
 * two-element arrays and a preamble string. parse_math_setup reads that form back, and also an
 * array form, and reports refusals with a line and column. load_math_setup takes a JSON text in
 * place of any project file, and otherwise looks upward from a start path for vorb.toml.
 * build_math_setup joins a config's inline macros with the text of its macros_file. Several tests
 * change the process working directory and restore it before checking results.
 */
#include "vorb-core/math.h"

#include <gtest/gtest.h>

#include "vorb-base/test_dir.h"

#include <fstream>

namespace vorb::core {
namespace {

namespace fs = std::filesystem;

using TempDir = base::TestDir;

// Runs f and returns "ok" when it returns normally, else the display text of the ChainedError it
// throws; any other exception type leaves the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
    return "ok";
  } catch (const base::ChainedError& e) {
    return e.display();
  }
}

TEST(SerializeMathSetup, CompactJsonBytes) {
  // An empty setup still writes both members, macros as an empty array and preamble as an empty
  // string, with no whitespace between tokens.
  EXPECT_EQ(serialize_math_setup({}), R"({"macros":[],"preamble":""})");
  EXPECT_EQ(serialize_math_setup({{{"R", "\\mathbb{R}"}}, ""}),
            R"({"macros":[["R","\\mathbb{R}"]],"preamble":""})");
  EXPECT_EQ(serialize_math_setup({{{"a", "b"}, {"c", "d"}}, "x\"\b\t\n\f\r\x01\x1f/\x7f\xc3\xa9"}),
            "{\"macros\":[[\"a\",\"b\"],[\"c\",\"d\"]],"
            "\"preamble\":\"x\\\"\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xc3\xa9\"}");
}

TEST(ParseMathSetup, RoundTripAndForms) {
  // Two macros share the name R, and a value holds quotes, a tab, a newline and a control byte;
  // all of it, and the macro order, must survive the round trip.
  MathSetup setup{{{"R", "\\mathbb{R}\t\"q\"\n\x02"}, {"R", "\xe2\x86\x92"}}, "\\def\\x{1}\r\n"};
  EXPECT_EQ(parse_math_setup(serialize_math_setup(setup)), setup);
  // Whitespace around and inside the object, any member order and unknown members such as "extra"
  // are all accepted.
  EXPECT_EQ(parse_math_setup(" {\"preamble\": \"p\", \"extra\": {\"a\": [1]},\n"
                             "\t\"macros\": [[\"a\", \"b\"]]} \r\n"),
            (MathSetup{{{"a", "b"}}, "p"}));
  // The same setup may be written as an array of the macros followed by the preamble.
  EXPECT_EQ(parse_math_setup(R"([[["a", "b"]], "p"])"), (MathSetup{{{"a", "b"}}, "p"}));
}

TEST(ParseMathSetup, Refusals) {
  // Columns count from 1 and mark where the reader stood when it found the problem: the closing
  // brace (column 14) for a missing field, or the end of the repeated key (column 23) for a
  // duplicate.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"macros": []})", "missing field `preamble` at line 1 column 14"},
      {R"({})", "missing field `macros` at line 1 column 2"},
      {R"({"macros": [], "macros": [], "preamble": ""})",
       "duplicate field `macros` at line 1 column 23"},
      {R"({"macros": [["a"]], "preamble": ""})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 17"},
      {R"({"macros": ["a"], "preamble": ""})",
       "invalid type: string \"a\", expected a tuple of size 2 at line 1 column 15"},
      {R"({"macros": [], "preamble": null})",
       "invalid type: null, expected a string at line 1 column 31"},
      {R"(["x"])", "invalid type: string \"x\", expected a sequence at line 1 column 4"},
      {R"([[]])", "invalid length 1, expected struct MathSetup with 2 elements at line 1 column 4"},
      {"1", "invalid type: integer `1`, expected struct MathSetup at line 1 column 1"},
  };
  for (const auto& [json, message] : cases) {
    EXPECT_EQ(error_of([&] { parse_math_setup(json); }), message) << json;
  }
  // Non-whitespace after a complete value is refused; only the fact of an error is checked here,
  // not its text.
  EXPECT_NE(error_of([&] { parse_math_setup(R"({"macros": [], "preamble": ""} x)"); }), "ok");
}

TEST(LoadMathSetup, EnvironmentComesFirst) {
  TempDir dir;
  // vorb.toml cannot be parsed, so the call below succeeds only if the JSON argument is used in
  // place of the file.
  dir.write("vorb.toml", "not toml at all");
  EXPECT_EQ(load_math_setup(dir.path(), R"({"macros":[["\\R","x"]],"preamble":"p"})"),
            (MathSetup{{{"\\R", "x"}}, "p"}));
  // An empty string is not taken as absent: it is parsed, and its error is reported with a
  // VORB_MATH prefix at column 0.
  std::string empty = error_of([&] { load_math_setup(dir.path(), std::string()); });
  EXPECT_TRUE(empty.starts_with("VORB_MATH: ")) << empty;
  EXPECT_TRUE(empty.ends_with(" at line 1 column 0")) << empty;
}

TEST(LoadMathSetup, WalksUpToTheProject) {
  TempDir dir;
  // The expected order is the byte order of the keys as written (R, \R, \beta, alpha, since
  // uppercase sorts before the backslash and the backslash before lowercase), with any leading
  // backslash then dropped, so R and \R give two entries both named R.
  dir.write("vorb.toml",
            "[project]\nslug = \"p\"\ntitle = \"P\"\n[math]\nmacros_file = \"tex/m.tex\"\n"
            "macros = { alpha = \"a\", '\\beta' = \"b\", R = \"r\", '\\R' = \"rr\" }\n");
  dir.write("tex/m.tex", "\\def\\x{1}\n");
  fs::create_directories(dir.path() / "sub/vorb.toml");  // a directory of that name is passed over
  // The start is a path inside the project, and the search climbs from it to dir, where it reads
  // vorb.toml.
  MathSetup setup = load_math_setup(dir.path() / "sub/vorb.toml", std::nullopt);
  EXPECT_EQ(setup.macros, (std::vector<std::pair<std::string, std::string>>{
                              {"R", "r"}, {"R", "rr"}, {"beta", "b"}, {"alpha", "a"}}));
  // macros_file is read relative to the project root, not to the start path.
  EXPECT_EQ(setup.preamble, "\\def\\x{1}\n");
}

TEST(LoadMathSetup, EmptyStartIsTheWorkingDirectory) {
  TempDir dir;
  dir.write("vorb.toml",
            "[project]\nslug = \"p\"\ntitle = \"P\"\n[math]\nmacros_file = \"m.tex\"\n");
  dir.write("m.tex", "\\def\\x{1}\n");
  fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process, so the result is caught in a try block and
  // the directory is restored before any check, even when the call throws.
  fs::current_path(dir.path());
  std::string result;
  try {
    // An empty start path is taken as the current directory, which here holds the project.
    result = load_math_setup("", std::nullopt).preamble;
  } catch (const base::ChainedError& e) {
    result = e.display();
  }
  fs::current_path(cwd);
  EXPECT_EQ(result, "\\def\\x{1}\n");
}

TEST(LoadMathSetup, NoProjectGivesTheEmptySetup) {
  TempDir dir;
  fs::create_directories(dir.path() / "a/b");
  // A relative start stops at its first component.
  fs::path cwd = fs::current_path();
  // With no vorb.toml found, the result is a default MathSetup rather than an error.
  fs::current_path(dir.path());
  MathSetup setup = load_math_setup("a/b", std::nullopt);
  fs::current_path(cwd);
  EXPECT_EQ(setup, MathSetup{});
}

TEST(LoadMathSetup, Errors) {
  TempDir dir;
  // A config that fails validation is reported with the file name as its prefix.
  dir.write("vorb.toml", "[project]\nslug = \"P\"\ntitle = \"P\"\n");
  EXPECT_EQ(error_of([&] { load_math_setup(dir.path(), std::nullopt); }),
            "vorb.toml: project.slug `P` must be lowercase letters, digits and hyphens");
  // A lone 0xff byte is not UTF-8; this error comes without a file prefix.
  dir.write("vorb.toml", "\xff");
  EXPECT_EQ(error_of([&] { load_math_setup(dir.path(), std::nullopt); }),
            "stream did not contain valid UTF-8");
}

TEST(BuildMathSetup, MacrosFile) {
  TempDir dir;
  ProjectConfig config;
  config.math.macros = {{"R", "x"}};
  // With no macros_file, the preamble stays empty.
  EXPECT_EQ(build_math_setup(dir.path(), config), (MathSetup{{{"R", "x"}}, ""}));
  config.math.macros_file = "m.tex";
  dir.write("m.tex", "");
  // An empty macros file gives the same setup as having no file.
  EXPECT_EQ(build_math_setup(dir.path(), config), (MathSetup{{{"R", "x"}}, ""}));
  fs::remove(dir.path() / "m.tex");
  // File errors name the configured path as written, not as resolved.
  EXPECT_EQ(error_of([&] { build_math_setup(dir.path(), config); }),
            "math.macros_file `m.tex`: No such file or directory");
  dir.write("m.tex", "\xc3");
  EXPECT_EQ(error_of([&] { build_math_setup(dir.path(), config); }),
            "math.macros_file `m.tex`: stream did not contain valid UTF-8");
}

TEST(BuildMathSetup, RefusesALinkOutOfTheProject) {
  TempDir outside;
  outside.write("secret.tex", "\\def\\secret{1}");
  TempDir dir;
  // The link lives inside the project, but its target is in another directory, so reading through
  // it must be refused.
  fs::create_symlink(outside.path() / "secret.tex", dir.path() / "m.tex");
  ProjectConfig config;
  config.math.macros_file = "m.tex";
  EXPECT_EQ(error_of([&] { build_math_setup(dir.path(), config); }),
            "math.macros_file `m.tex`: path leaves the project");
  fs::create_directories(dir.path() / "tex");
  dir.write("tex/real.tex", "ok");
  // A relative link whose target stays under the project root is followed, and its target's text
  // becomes the preamble.
  fs::create_symlink("tex/real.tex", dir.path() / "inside.tex");
  config.math.macros_file = "inside.tex";
  EXPECT_EQ(build_math_setup(dir.path(), config).preamble, "ok");
}

}  // namespace
}  // namespace vorb::core
