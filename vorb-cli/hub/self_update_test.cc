/*
 * Tests the self_update helpers with gtest. plan_update and is_development_build are checked with
 * case tables. Version comparison, prefix stripping and path-text refusal are checked directly.
 * Other tests work inside a temporary TestDir, running small shell scripts as the downloaded
 * binary and swapping files in and out.
 */
#include "vorb-cli/hub/self_update.h"

#include <gtest/gtest.h>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

// Builds a Latest with the given version. When quarto is given, it adds a Quarto download of that
// version for "linux-amd64" with its remaining field left empty.
client::Latest latest(std::string version, std::optional<std::string> quarto) {
  client::Latest l;
  l.version = std::move(version);
  if (quarto) l.quarto = client::QuartoDownload{*quarto, "linux-amd64", {}};
  return l;
}

TEST(PlanUpdate, DecidesProgramAndQuarto) {
  struct Case {
    const char* hub_version;
    Pinned pinned;
    Force force;
    bool want;
    std::optional<std::string> installed;
    // update, quarto and newer are the expected update_binary, install_quarto and
    // current_is_newer.
    bool update, quarto, newer;
  } cases[] = {
      {"0.2.0", Pinned::No, Force::No, true, std::nullopt, true, true, false},
      {"0.1.1", Pinned::No, Force::No, true, "1.5", false, false, false},
      {"0.1.1", Pinned::No, Force::No, true, " 1.5", false, true, false},  // texts compare exactly
      {"0.1.1", Pinned::No, Force::Yes, true, "1.5", true, true, false},
      {"0.1.0", Pinned::No, Force::No, true, std::nullopt, false, false, true},
      {"0.1.0", Pinned::No, Force::Yes, true, std::nullopt, true, false, true},
      {"0.1.0", Pinned::Yes, Force::No, true, "1.5", true, false, false},  // a downgrade
      {"0.1.1", Pinned::Yes, Force::No, false, std::nullopt, false, false, false},
      {"not-semver", Pinned::No, Force::No, true, "1.5", false, false, false},
  };
  for (const auto& c : cases) {
    // Each case runs against running "0.1.1" with hub Quarto "1.5". For example, an unpinned hub
    // "0.1.0" makes the running program newer, which keeps Quarto off even when forced.
    UpdatePlan plan =
        plan_update(latest(c.hub_version, "1.5"), "0.1.1", c.pinned, c.force, c.want, c.installed);
    EXPECT_EQ(plan.update_binary, c.update) << c.hub_version;
    EXPECT_EQ(plan.install_quarto, c.quarto) << c.hub_version;
    EXPECT_EQ(plan.current_is_newer, c.newer) << c.hub_version;
  }
  // Force cannot install a Quarto that the hub does not offer.
  EXPECT_FALSE(plan_update(latest("0.2.0", std::nullopt), "0.1.1", Pinned::No, Force::Yes, true,
                           std::nullopt)
                   .install_quarto);
}

TEST(IsNewerVersion, SemanticPrecedenceOrFalse) {
  EXPECT_TRUE(is_newer_version("0.2.0", "0.1.9"));
  // A release ranks above its prerelease, and numeric identifiers compare as numbers, so rc.10
  // beats rc.9.
  EXPECT_TRUE(is_newer_version("1.0.0", "1.0.0-rc.1"));
  EXPECT_TRUE(is_newer_version("1.0.0-rc.10", "1.0.0-rc.9"));
  EXPECT_FALSE(is_newer_version("1.0.0", "1.0.0"));
  // A "v" prefix or build metadata keeps a version from parsing, so the result is false.
  EXPECT_FALSE(is_newer_version("v2.0.0", "1.0.0"));
  EXPECT_FALSE(is_newer_version("2.0.0+build", "1.0.0"));
}

TEST(StripVersionPrefix, OnlyLowerCaseV) {
  EXPECT_EQ(strip_version_prefix("vv0.2.0"), "0.2.0");
  EXPECT_EQ(strip_version_prefix("V0.2.0"), "V0.2.0");
}

TEST(IsDevelopmentBuild, TargetFollowedByABuildFolder) {
  struct Case {
    const char* path;
    bool dev;
  } cases[] = {
      {"/src/vorb/target/release/vorb", true},
      {"/src/target/debug/vorb", true},
      {"/src/target/./dist/vorb", true},
      {"/src/target/x86_64-unknown-linux-musl/release/vorb", true},
      {"/src/target/other/vorb", false},
      {"/src/Target/release/vorb", false},
      {"/usr/local/bin/vorb", false},
  };
  // Shows that matching is case-sensitive ("Target"), that "." is skipped, and that a target
  // triple counts as a build folder.
  for (const auto& c : cases) EXPECT_EQ(is_development_build(c.path), c.dev) << c.path;
}

TEST(CheckPathText, RefusesSeparatorsNulAndDotDot) {
  using namespace std::string_view_literals;
  // The sv literals keep the embedded NUL of "a\0b", which a plain char literal would cut off.
  for (std::string_view bad : {"../evil"sv, "a/b"sv, "a\\b"sv, ".."sv, "."sv, ""sv, "a\0b"sv}) {
    EXPECT_THROW(check_path_text("file name", bad), base::ChainedError) << bad;
  }
  EXPECT_NO_THROW(check_path_text("file name", "quarto-1.5.57-linux-amd64.tar.gz"));
  EXPECT_NO_THROW(check_path_text("version", "1.5.57"));
}

TEST(CheckNewBinaryRuns, NeedsTheVersionAsAWordAndExitZero) {
  base::TestDir dir("self");
  // Writes a shell script as the downloaded binary; check_new_binary_runs makes it executable
  // itself.
  auto script = [&](const char* body) {
    base::write_file(dir / "new", std::string("#!/bin/sh\n") + body + "\n");
    return dir / "new";
  };
  EXPECT_NO_THROW(check_new_binary_runs(script("echo 'vorb 0.2.0'"), "0.2.0"));
  // Returns the ChainedError's display text, or an empty string when nothing is thrown.
  auto message = [&](const char* body) {
    try {
      check_new_binary_runs(script(body), "0.2.0");
    } catch (const base::ChainedError& e) {
      return e.display();
    }
    return std::string();
  };
  // A prerelease word is not the expected version, even though it starts with it.
  EXPECT_EQ(message("echo 'vorb 0.2.0-rc.1'"),
            "the downloaded binary doesn't run here (`--version` printed \"vorb 0.2.0-rc.1\")");
  // A nonzero exit fails even when the right version is printed.
  EXPECT_EQ(message("echo 'vorb 0.2.0'; exit 1"),
            "the downloaded binary doesn't run here (`--version` printed \"vorb 0.2.0\")");
  EXPECT_EQ(message("true"), "the downloaded binary doesn't run here (`--version` printed \"\")");
  // A script that holds only its interpreter line is refused too; only the start of the message is
  // checked.
  EXPECT_NE(message("").find("doesn't run here"), std::string::npos);
}

TEST(ReplaceRunningBinary, SwapsAndRestoresOnFailure) {
  base::TestDir dir("self");
  const fs::path program = dir / "vorb";
  base::write_file(program, "old");
  base::write_file(new_binary_path(program), "new");
  // A stale old copy already in place does not stop the swap and is gone afterwards.
  base::write_file(old_binary_path(program), "stale");
  replace_running_binary(new_binary_path(program), program);
  EXPECT_EQ(base::read_file(program), "new");
  EXPECT_FALSE(fs::exists(old_binary_path(program)));
  EXPECT_FALSE(fs::exists(new_binary_path(program)));
  // The download has vanished: the program is moved back into place.
  EXPECT_THROW(replace_running_binary(dir / "missing", program), base::ChainedError);
  // After the failed swap the program still holds the content installed by the first swap.
  EXPECT_EQ(base::read_file(program), "new");
  EXPECT_EQ(new_binary_path(program), dir / ".vorb.new");
  EXPECT_EQ(old_binary_path(program), dir / "vorb.old");
}

}  // namespace
}  // namespace vorb::cli
