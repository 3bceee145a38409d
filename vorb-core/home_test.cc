/*
 * Checks home.cc against a stubbed environment and temporary directories, so no real variables or
 * home directory are read or changed. env_of turns a map into an EnvLookup, and TestDir supplies
 * throwaway trees that the tests fill with files. The tests cover variable priority, Quarto lookup
 * and version reading, the tolerance of receipt parsing, write round trips, version rules and the
 * platform table.
 */
#include "vorb-core/home.h"

#include <gtest/gtest.h>

#include "vorb-base/test_dir.h"

#include <fstream>
#include <map>

namespace vorb::core {
namespace {

namespace fs = std::filesystem;

using TempDir = base::TestDir;

// The map is captured by value, so the lookup outlives its argument. An absent key gives none,
// while a key set to "" gives an empty string, which resolve_home_dir treats like unset.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// In order: VORB_HOME beats HOME; a nonexistent directory is still returned, because nothing
// checks existence; an empty VORB_HOME falls back to HOME/.vorb; an empty HOME gives none; on
// Windows only USERPROFILE counts, and HOME is ignored.
TEST(HomeDir, VariablesInOrder) {
  EXPECT_EQ(resolve_home_dir(env_of({{"VORB_HOME", "/v"}, {"HOME", "/h"}})), fs::path("/v"));
  EXPECT_EQ(resolve_home_dir(env_of({{"VORB_HOME", "/no/such/dir"}})), fs::path("/no/such/dir"));
  EXPECT_EQ(resolve_home_dir(env_of({{"VORB_HOME", ""}, {"HOME", "/h"}})), fs::path("/h/.vorb"));
  EXPECT_EQ(resolve_home_dir(env_of({{"HOME", ""}})), std::nullopt);
  EXPECT_EQ(resolve_home_dir(env_of({})), std::nullopt);
  EXPECT_EQ(resolve_home_dir(env_of({{"USERPROFILE", "C:/u"}, {"HOME", "/h"}}), OsKind::Windows),
            fs::path("C:/u") / ".vorb");
  EXPECT_EQ(resolve_home_dir(env_of({{"HOME", "/h"}}), OsKind::Windows), std::nullopt);
}

TEST(ManagedQuarto, BinaryAndVersion) {
  TempDir home;
  fs::path quarto = resolve_quarto_dir(home.path());
  EXPECT_EQ(quarto, home.path() / "quarto");
  home.write("quarto/.vorb-quarto-version", "1.8.25\n");
  // The version file is written first, before any executable exists, to show that the executable
  // gates the version.
  EXPECT_EQ(read_managed_quarto_version(home.path()), std::nullopt);  // no executable beside it
  EXPECT_EQ(find_managed_quarto(env_of({{"VORB_HOME", home.path().string()}})), std::nullopt);

  home.write("quarto/bin/quarto", "");
  EXPECT_EQ(find_quarto_binary(quarto), quarto / "bin/quarto");
  EXPECT_EQ(find_managed_quarto(env_of({{"VORB_HOME", home.path().string()}})),
            quarto / "bin/quarto");
  // With no variables there is no home, so the result is none even though the binary exists.
  EXPECT_EQ(find_managed_quarto(env_of({})), std::nullopt);
  EXPECT_EQ(read_managed_quarto_version(home.path()), "1.8.25");
  // Whitespace and line breaks trim to nothing, so a blank file gives none. The next write makes
  // the file content unreadable as text, which also gives none.
  home.write("quarto/.vorb-quarto-version", " \n\n");
  EXPECT_EQ(read_managed_quarto_version(home.path()), std::nullopt);
  home.write("quarto/.vorb-quarto-version", "\xff");
  EXPECT_EQ(read_managed_quarto_version(home.path()), std::nullopt);
}

TEST(ManagedQuarto, WindowsNames) {
  TempDir dir;
  // A directory named quarto.exe is skipped, so quarto.cmd is found. Once quarto.exe becomes a
  // regular file it wins by priority. Linux looks only for bin/quarto, so neither Windows name is
  // found there.
  fs::create_directories(dir.path() / "bin/quarto.exe");  // a directory does not count
  EXPECT_EQ(find_quarto_binary(dir.path(), OsKind::Windows), std::nullopt);
  dir.write("bin/quarto.cmd", "");
  EXPECT_EQ(find_quarto_binary(dir.path(), OsKind::Windows), dir.path() / "bin/quarto.cmd");
  fs::remove(dir.path() / "bin/quarto.exe");
  dir.write("bin/quarto.exe", "");
  EXPECT_EQ(find_quarto_binary(dir.path(), OsKind::Windows), dir.path() / "bin/quarto.exe");
  EXPECT_EQ(find_quarto_binary(dir.path(), OsKind::Linux), std::nullopt);
}

// Unknown keys are ignored, and a null hub reads as none. The array form fills fields by position,
// and a missing tail keeps the default quarto = true. A wrong type, a duplicate key, trailing text
// or non-JSON each yield the whole default receipt, discarding valid members too.
TEST(InstallReceipt, Reading) {
  const std::pair<std::string, InstallReceipt> cases[] = {
      {"{}", {}},
      {R"({"quarto": false})", {std::nullopt, false}},
      {R"({"hub": "https://h", "quarto": false, "x": [1]})", {"https://h", false}},
      {R"({"hub": null})", {}},
      {R"(["https://h"])", {"https://h", true}},
      {R"(["https://h", false])", {"https://h", false}},
      {R"({"hub": 1, "quarto": false})", {}},
      {R"({"quarto": false, "quarto": false})", {}},
      {R"({"quarto": false} x)", {}},
      {"not json", {}},
  };
  for (const auto& [text, expected] : cases) {
    TempDir home;
    home.write("install.json", text);
    EXPECT_EQ(read_install_receipt(home.path()), expected) << text;
  }
  TempDir empty;
  EXPECT_EQ(read_install_receipt(empty.path()), InstallReceipt{});
}

// The home a/b does not exist yet, so the write must create it with its parent. The exact bytes
// are compared, including the escaped quotes inside the hub.
TEST(InstallReceipt, WritingCreatesHomeAndReadsBack) {
  TempDir dir;
  fs::path home = dir.path() / "a/b";
  InstallReceipt no_hub{std::nullopt, false};
  write_install_receipt(no_hub, home);
  std::ifstream in(home / "install.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\n  \"quarto\": false\n}\n");
  EXPECT_EQ(read_install_receipt(home), no_hub);
  InstallReceipt with_hub{"https://hub.example/\"x\"", true};
  write_install_receipt(with_hub, home);
  EXPECT_EQ(format_install_receipt(with_hub),
            "{\n  \"hub\": \"https://hub.example/\\\"x\\\"\",\n  \"quarto\": true\n}\n");
  EXPECT_EQ(read_install_receipt(home), with_hub);
}

TEST(InstallReceipt, WriteFailureIsReported) {
  TempDir dir;
  dir.write("file", "");
  // The target home is a regular file, so create_directories fails and the error surfaces before
  // any write.
  EXPECT_THROW(write_install_receipt({}, dir.path() / "file"), base::ChainedError);
}

TEST(Versions, StrictSemVerWithoutBuild) {
  EXPECT_TRUE(parse_version("0.2.0"));
  EXPECT_TRUE(parse_version("1.0.0-rc.1"));
  // Refused in order: build metadata, a two-part version, a leading zero, leading space and a "v"
  // prefix.
  for (const char* text : {"1.0.0+build.5", "0.2", "01.2.3", " 0.2.0", "v0.2.0"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
  EXPECT_LT(*parse_version("1.0.0-rc.1"), *parse_version("1.0.0"));
}

TEST(Platforms, Table) {
  auto windows = find_platform("x86_64-pc-windows-msvc");
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->label, "Windows x86-64");
  EXPECT_EQ(windows->release_name, "windows");
  EXPECT_EQ(windows->os, OsKind::Windows);
  EXPECT_FALSE(find_platform("X86_64-pc-windows-msvc"));
  EXPECT_FALSE(find_platform("x86_64-unknown-linux-gnu"));
  EXPECT_EQ(PLATFORMS[0].target, "x86_64-unknown-linux-musl");
  // current_platform only returns row 0 or row 1, and both rows are Linux, so this holds on every
  // build.
  EXPECT_EQ(current_platform().os, OsKind::Linux);
  EXPECT_TRUE(find_platform(current_platform().target));
}

}  // namespace
}  // namespace vorb::core
