/*
 * Tests installing, replacing and removing the managed Quarto against real directories.
 * make_bundle writes a shell script that echoes a chosen version and packs it with the tar
 * command. install_error turns a ChainedError into its displayed text, or "" on success. The cases
 * cover an upgrade and removal, and refused bundles: a misplaced binary, a wrong version, broken
 * gzip and a version that climbs out of home. Each refusal must keep the installed copy. A final
 * case checks that a failed swap restores the previous directory.
 */
#include "vorb-cli/hub/managed_quarto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/process.h"
#include "vorb-base/test_dir.h"
#include "vorb-core/home.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

// A bundle whose bin/quarto prints `printed`, packed with tar from `dir`/src.
fs::path make_bundle(const base::TestDir& dir, const std::string& printed,
                     const std::string& bin = "bin/quarto") {
  // Without this, the bin/quarto from an earlier bundle in the same test would linger beside a
  // nested binary path and mask the missing-binary case.
  fs::remove_all(dir / "src");
  // The printed text sits inside single quotes, so a value like "1.5.0 (dev)" reaches stdout
  // unchanged.
  dir.write("src/" + bin, "#!/bin/sh\necho '" + printed + "'\n");
  ::chmod((dir / ("src/" + bin)).c_str(), 0755);
  dir.write("src/share/x", "x");
  fs::path out = dir / "bundle.tar.gz";
  base::ProcessCommand tar("tar");
  // Packed from inside src with ".", so the archive holds ./bin/quarto rather than src/bin/quarto.
  tar.arg("czf").arg(out.string()).arg(".").current_dir(dir / "src");
  EXPECT_TRUE(base::run_capture(tar).status.success());
  return out;
}

std::string install_error(const fs::path& bundle, const fs::path& home, const char* version) {
  try {
    install_quarto(bundle, home, version);
  } catch (const base::ChainedError& e) {
    return e.display();
  }
  // Returning "" on success lets EXPECT_NE(..., "") assert only that some error occurred.
  return "";
}

TEST(InstallQuarto, InstallsRecordsTheVersionAndReplacesTheOldCopy) {
  base::TestDir dir("quarto");
  const fs::path home = dir / "home";
  fs::create_directories(home);
  install_quarto(make_bundle(dir, "1.4.0"), home, "1.4.0");
  EXPECT_EQ(base::read_file(home / "quarto/.vorb-quarto-version"), "1.4.0\n");
  EXPECT_EQ(core::read_managed_quarto_version(home), "1.4.0");
  // The second install goes through swap_into_place with an existing target.
  install_quarto(make_bundle(dir, "1.5.0"), home, "1.5.0");
  EXPECT_EQ(core::read_managed_quarto_version(home), "1.5.0");
  // After a successful swap, neither the aside copy nor the staging folder remains.
  EXPECT_FALSE(fs::exists(home / ".quarto.old"));
  EXPECT_FALSE(fs::exists(home / ".quarto-1.5.0.new"));
  EXPECT_TRUE(remove_bundled_quarto(home));
  EXPECT_FALSE(fs::exists(home / "quarto"));
  // A second removal finds nothing and reports false.
  EXPECT_FALSE(remove_bundled_quarto(home));
}

TEST(InstallQuarto, RefusesBadBundlesAndKeepsTheInstalledCopy) {
  base::TestDir dir("quarto");
  const fs::path home = dir / "home";
  fs::create_directories(home);
  install_quarto(make_bundle(dir, "1.4.0"), home, "1.4.0");

  // The binary sits one folder deeper, so no bin/quarto is found in staging.
  EXPECT_EQ(install_error(make_bundle(dir, "1.5.0", "1.5.0/bin/quarto"), home, "1.5.0"),
            "the Quarto 1.5.0 bundle has no bin/quarto");
  EXPECT_EQ(
      install_error(make_bundle(dir, "1.5.0 (dev)"), home, "1.5.0"),
      "the Quarto 1.5.0 bundle doesn't run here (`quarto --version` printed \"1.5.0 (dev)\")");
  // The wrong-version refusal removed its staging folder.
  EXPECT_FALSE(fs::exists(home / ".quarto-1.5.0.new"));
  base::write_file(dir / "junk.tar.gz", "junk");
  EXPECT_TRUE(
      install_error(dir / "junk.tar.gz", home, "1.5.0").starts_with("unpacking Quarto 1.5.0: "));
  EXPECT_NE(install_error(dir / "junk.tar.gz", home, "../1.5.0"), "");
  EXPECT_FALSE(fs::exists(dir / "1.5.0.new"));
  // After every refusal, the first install is still the managed one.
  EXPECT_EQ(core::read_managed_quarto_version(home), "1.4.0");
}

TEST(SwapIntoPlace, AFailedSwapPutsThePreviousCopyBack) {
  base::TestDir dir("quarto");
  dir.write("quarto/bin/quarto", "old");
  try {
    // Staging doesn't exist, so the second rename fails after the target has already been moved
    // aside.
    swap_into_place(dir / "missing-staging", dir / "quarto", dir / ".quarto.old");
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.message(), "installing " + (dir / "quarto").string());
  }
  // The rollback renamed .quarto.old back, so the old file is in its place and nothing is left
  // aside.
  EXPECT_EQ(base::read_file(dir / "quarto/bin/quarto"), "old");
  EXPECT_FALSE(fs::exists(dir / ".quarto.old"));
}

}  // namespace
}  // namespace vorb::cli
