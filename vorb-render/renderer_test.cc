/*
 * Drives QuartoRenderer and find_quarto against shell scripts that pose as quarto, written into a
 * temporary directory. render() runs a script in the `project` directory with a fixed math setup
 * and collects every line the callback receives. The scripts print to stdout and stderr, exit with
 * chosen statuses or kill themselves. The tests can then check the arguments and environment
 * passed, the order in which lines arrive, the diagnostics parsed and the failure messages.
 * find_quarto is checked by rewriting PATH, HOME and QUARTO_PATH and then restoring PATH and HOME.
 */
#include "vorb-render/renderer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace vorb::render {
namespace {

namespace fs = std::filesystem;

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorb-renderer-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "project");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A fake quarto: a shell script with `body`.
  fs::path fake(const std::string& body, const std::string& name = "quarto") {
    // Different names let one test hold several fakes at once; a repeated name overwrites the
    // earlier script.
    fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // RenderRequest only borrows its members, so out, math and inputs must live until
  // renderer.render returns, which they do as locals of this call.
  std::vector<core::Diagnostic> render(QuartoRenderer& renderer, std::vector<std::string>& lines,
                                       const std::vector<std::string>& inputs = {}) {
    fs::path out = dir_ / "site";
    // One macro, which the script sees serialized as JSON in VORB_MATH.
    core::MathSetup math{{{"R", "\\mathbb{R}"}}, ""};
    RenderRequest request{dir_ / "project", out, inputs, math};
    return renderer.render(request, [&](const std::string& line) { lines.push_back(line); });
  }

  fs::path dir_;
};

// version() returns stdout with the surrounding blanks trimmed. A failure lists its stderr lines
// under the headline with blank lines dropped, and gives the headline alone when stderr is silent.
// A missing executable is reported as "running <path>" plus the system's reason.
TEST_F(RendererTest, VersionIsTrimmedStdout) {
  QuartoRenderer ok(fake("echo '  1.8.26 '\n"), std::nullopt);
  EXPECT_EQ(ok.version(), "1.8.26");
  // A failure names its cause: the last lines the program said on standard error.
  for (const auto& [body, expected] : std::vector<std::pair<std::string, std::string>>{
           {"echo 1.0; exit 3\n", "`quarto --version` failed"},
           {"echo 1.0; echo 'deno: error while loading' >&2; echo '' >&2; echo 'no such lib' >&2; "
            "exit 3\n",
            "`quarto --version` failed\n  deno: error while loading\n  no such lib"}}) {
    QuartoRenderer failing(fake(body, "bad"), std::nullopt);
    try {
      failing.version();
      ADD_FAILURE() << "no failure";
    } catch (const base::ChainedError& e) {
      EXPECT_EQ(e.display(), expected);
    }
  }
  QuartoRenderer missing(dir_ / "nope", std::nullopt);
  try {
    missing.version();
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), "running " + (dir_ / "nope").string() + ": No such file or directory");
  }
}

// Stderr lines stream in as printed, but stdout is split only after the process ends, so
// "out-line" comes last. ANSI colour codes and the "\r" before "\n" are stripped. A WARNING is
// attributed to the page of the last "[n/m]" progress line, with its "(x.lua:1)" prefix dropped. A
// "vorb-filter:" line also becomes a warning.
TEST_F(RendererTest, RenderPassesArgumentsEnvironmentAndStreamsLines) {
  QuartoRenderer renderer(fake("echo \"args: $*\" >&2\n"
                               "printf '%s\\n' \"math: $VORB_MATH log: $QUARTO_LOG_LEVEL dir: "
                               "$(basename \"$PWD\")\" >&2\n"
                               "echo '[1/2] a.qmd' >&2\n"
                               "printf '\\033[33mWARNING (x.lua:1): careful\\033[0m\\r\\n' >&2\n"
                               "echo out-line\n"
                               "echo '[2/2] b.qmd' >&2\n"
                               "echo 'vorb-filter: unknown term' >&2\n"),
                          std::nullopt);
  std::vector<std::string> lines;
  auto diagnostics = render(renderer, lines, {"a.qmd", "b.qmd"});
  std::string out = (dir_ / "site").string();
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "args: render a.qmd b.qmd --to vorb-html --output-dir " + out + " --no-clean",
                R"(math: {"macros":[["R","\\mathbb{R}"]],"preamble":""} log: INFO dir: project)",
                "[1/2] a.qmd", "WARNING (x.lua:1): careful", "[2/2] b.qmd",
                "vorb-filter: unknown term", "out-line"}));
  EXPECT_EQ(diagnostics, (std::vector<core::Diagnostic>{
                             core::Diagnostic::warning("careful", std::string("a.qmd")),
                             core::Diagnostic::warning("unknown term", std::string("b.qmd"))}));
}

TEST_F(RendererTest, FailureNamesThePageItsReasonAndTheCauseUnderIt) {
  struct Case {
    const char* script;
    const char* expected;
    size_t lines;  // every line still reaches the callback
  };
  const Case cases[] = {
      {"echo '[1/2] a.qmd' >&2; echo '[2/2] b.qmd' >&2; echo 'YAML parse exception at line 3,' "
       ">&2; echo 'ERROR: pandoc failed on b.qmd (exit 64)' >&2; exit 1\n",
       "quarto render failed on b.qmd: YAML parse exception at line 3\n"
       "  ERROR: pandoc failed on b.qmd (exit 64)",
       4},
      {"i=1; while [ $i -le 100 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 1\n",
       "quarto render failed: line 1\n  line 98\n  line 99\n  line 100", 100},
      {"echo '[1/1] a.qmd' >&2; exit 3\n", "quarto render failed on a.qmd (exit status 3)", 1},
      {"kill -9 $$\n", "quarto render failed (ended by signal 9)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    QuartoRenderer renderer(fake(c.script), std::nullopt);
    std::vector<std::string> lines;
    try {
      render(renderer, lines);
      ADD_FAILURE() << "the render succeeded";
    } catch (const RendererFailed& e) {
      EXPECT_EQ(e.display(), c.expected);
    }
    EXPECT_EQ(lines.size(), c.lines);
  }
}

// The program directory leads PATH, followed by ":". A directory containing ":" leaves the child
// exactly the PATH this process has.
TEST_F(RendererTest, ProgramDirGoesFirstOnPath) {
  QuartoRenderer renderer(fake("echo \"$PATH\" >&2\n"), dir_ / "bin");
  std::vector<std::string> lines;
  render(renderer, lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind((dir_ / "bin").string() + ":", 0), 0u) << lines[0];

  // A directory that cannot be joined into a search path leaves PATH as inherited.
  QuartoRenderer unjoinable(fake("echo \"$PATH\" >&2\n"), dir_ / "b:in");
  lines.clear();
  render(unjoinable, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{std::getenv("PATH")}));
}

// A byte that is not UTF-8 becomes U+FFFD and the lines after it still parse. Stdout is decoded
// the same way when split afterwards. Warnings before any progress line carry no page.
TEST_F(RendererTest, BytesThatAreNotUtf8HideNothingAfterThem) {
  QuartoRenderer renderer(fake("echo 'WARNING: one' >&2\n"
                               "printf 'WARNING: bad \\377 byte\\n' >&2\n"
                               "echo 'WARNING: two' >&2\n"
                               "echo out-line\n"
                               "printf 'out \\377\\nlast\\n'\n"),
                          std::nullopt);
  std::vector<std::string> lines;
  auto diagnostics = render(renderer, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"WARNING: one", "WARNING: bad \uFFFD byte",
                                             "WARNING: two", "out-line", "out \uFFFD", "last"}));
  EXPECT_EQ(diagnostics, (std::vector<core::Diagnostic>{
                             core::Diagnostic::warning("one", std::nullopt),
                             core::Diagnostic::warning("bad \uFFFD byte", std::nullopt),
                             core::Diagnostic::warning("two", std::nullopt)}));

  // A failure tells its real cause, which stood after the bad line.
  QuartoRenderer failing(fake("echo '[1/1] a.qmd' >&2; echo 'line one' >&2\n"
                              "printf 'bad \\377 byte\\n' >&2; echo 'ERROR: the real cause' >&2\n"
                              "exit 1\n",
                              "failing"),
                         std::nullopt);
  lines.clear();
  try {
    render(failing, lines);
    ADD_FAILURE() << "the render succeeded";
  } catch (const RendererFailed& e) {
    EXPECT_EQ(
        e.display(),
        "quarto render failed on a.qmd: line one\n  bad \uFFFD byte\n  ERROR: the real cause");
  }
  EXPECT_EQ(lines.size(), 4u);
}

TEST_F(RendererTest, WhatTheChildSaysIsEscapedAndCutInEveryMessage) {
  // A right-to-left override, an isolate, a zero-width space and a tab in the page's name, in
  // warnings and in a warning 200 KB long.
  QuartoRenderer renderer(
      fake("printf '[1/1] a\\342\\200\\256.qmd\\n' >&2\n"
           "printf 'WARNING: lang ar\\342\\200\\256EG\\tx\\n' >&2\n"
           "printf 'vorb-filter: see \\342\\201\\246x\\342\\200\\213y\\n' >&2\n"
           "head -c 200000 /dev/zero | tr '\\0' w | sed 's/^/WARNING: /' >&2; echo >&2\n"),
      std::nullopt);
  std::vector<std::string> lines;
  const std::optional<std::string> page = "a\\u202e.qmd";
  EXPECT_EQ(render(renderer, lines),
            (std::vector<core::Diagnostic>{
                core::Diagnostic::warning("lang ar\\u202eEG\\x09x", page),
                core::Diagnostic::warning("see \\u2066x\\u200by", page),
                core::Diagnostic::warning(std::string(300, 'w') + "\u2026", page)}));

  // The reason and the cause of a failure alike.
  QuartoRenderer failing(fake("printf 'why \\342\\200\\256\\n' >&2\n"
                              "printf 'ERROR: cause \\342\\200\\217\\033[2J\\n' >&2\n"
                              "exit 1\n",
                              "failing"),
                         std::nullopt);
  try {
    render(failing, lines);
    ADD_FAILURE() << "the render succeeded";
  } catch (const RendererFailed& e) {
    // The "\033[2J" sequence is stripped entirely, while the format characters are escaped.
    EXPECT_EQ(e.display(), "quarto render failed: why \\u202e\n  ERROR: cause \\u200f");
  }
}

// An empty QUARTO_PATH falls through to PATH, where a/quarto (a directory) is passed over for
// b/quarto. A non-empty QUARTO_PATH wins without the file having to exist. With only a/ on PATH,
// the error names the install page.
TEST_F(RendererTest, FindQuartoOrder) {
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  fs::create_directories(dir_ / "a" / "quarto");  // a directory does not count
  fs::create_directories(dir_ / "b");
  // An empty, non-executable file is enough, since only is_regular_file is checked.
  std::ofstream(dir_ / "b" / "quarto") << "";
  ::setenv("HOME", dir_.c_str(), 1);
  ::unsetenv("VORB_HOME");
  ::setenv("PATH", ((dir_ / "a").string() + ":" + (dir_ / "b").string()).c_str(), 1);
  ::setenv("QUARTO_PATH", "", 1);
  EXPECT_EQ(find_quarto().quarto(), dir_ / "b" / "quarto");
  ::setenv("QUARTO_PATH", "/somewhere/quarto", 1);
  EXPECT_EQ(find_quarto().quarto(), "/somewhere/quarto");
  ::unsetenv("QUARTO_PATH");
  ::setenv("PATH", (dir_ / "a").c_str(), 1);
  try {
    find_quarto();
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(),
              "Quarto is not installed: run `vorb self update` to install the bundled Quarto, or "
              "install it from https://quarto.org/docs/get-started/");
  }
  ::setenv("PATH", saved_path.c_str(), 1);
  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace vorb::render
