/*
 * Installs a Quarto bundle in the home directory. It unpacks the bundle into a staging folder,
 * runs the binary it finds there to check that it prints the expected version, writes a version
 * marker and then renames the folder into place. swap_into_place does the renames: the current
 * copy is moved aside to the old path, staging becomes the target, and the old copy is then
 * deleted, or renamed back when the second rename fails. remove_bundled_quarto deletes the
 * resolved target directory. Most failures surface as ChainedError wrapped with the step that
 * failed.
 */
#include "vorb-cli/hub/managed_quarto.h"

#include <cstdio>
#include <string>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/process.h"
#include "vorb-base/tar_reader.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/hub/self_update.h"
#include "vorb-cli/terminal.h"
#include "vorb-core/home.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

// Errors go into a local error_code, so clearing leftovers can never stop the install or replace
// the error being thrown.
void remove_all_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Uses std::rename so that a failure is reported as base::os_error built from errno, which callers
// then wrap with their own context.
void rename_or_throw(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw base::os_error(errno);
}

}  // namespace

void install_quarto(const fs::path& bundle, const fs::path& home, std::string_view version) {
  // The version becomes part of a path below; the test shows that "../1.5.0" is refused and
  // nothing is created at dir/1.5.0.new.
  check_path_text("Quarto version", version);
  const std::string v(version);
  const std::string shown = one_line(v);  // the hub's text, as messages show it
  const fs::path target = core::resolve_quarto_dir(home);
  // For version 1.4.0 this is home/.quarto-1.4.0.new; a folder left there by an earlier run is
  // removed before it is recreated.
  const fs::path staging = home / (".quarto-" + v + ".new");
  const fs::path old = home / ".quarto.old";

  std::error_code ec;
  if (fs::exists(staging, ec)) {
    base::with_context("removing " + staging.string(), [&] { base::remove_tree(staging); });
  }
  base::make_directories(staging);
  // An unreadable bundle is reported as the system's error alone; what goes wrong inside it is
  // reported as a failure to unpack.
  if (std::FILE* file = std::fopen(bundle.c_str(), "rb")) {
    std::fclose(file);
  } else {
    throw base::os_error(errno);
  }
  base::with_context("unpacking Quarto " + shown, [&] { base::extract_tar_gz(bundle, staging); });

  // The binary is looked up inside staging for the current OS, so a bundle with everything under a
  // top folder, such as 1.5.0/bin/quarto, yields nothing.
  auto quarto = core::find_quarto_binary(staging, core::current_platform().os);
  if (!quarto) throw base::ChainedError("the Quarto " + shown + " bundle has no bin/quarto");
  base::CapturedOutput out = base::with_context("running " + quarto->string(), [&] {
    return base::run_capture(base::ProcessCommand(quarto->string()).arg("--version"));
  });
  // stdout is decoded lossily and trimmed, so the newline that echo adds doesn't break the exact
  // comparison with version.
  std::string printed(base::trim_white_space(base::utf8_lossy(out.stdout_data)));
  // The match must be exact: "1.5.0 (dev)" fails for version 1.5.0, and staging is deleted so that
  // no .new folder stays behind.
  if (!out.status.success() || printed != version) {
    remove_all_quietly(staging);
    throw base::ChainedError("the Quarto " + shown +
                             " bundle doesn't run here (`quarto --version` printed " +
                             quoted_output(printed) + ")");
  }
  // This marker is what the managed version is later read from; the test reads "1.4.0\n" from
  // home/quarto.
  base::write_file(staging / ".vorb-quarto-version", v + "\n");

  // Clears any .quarto.old left by an interrupted swap, so the rename aside has a free
  // destination.
  remove_all_quietly(old);
  swap_into_place(staging, target, old);
}

void swap_into_place(const fs::path& staging, const fs::path& target, const fs::path& old) {
  std::error_code ec;
  // Captured before any rename, so the rollback only runs when something was really moved aside.
  const bool had_target = fs::exists(target, ec);
  if (had_target) {
    base::with_context("moving the old Quarto aside (" + target.string() +
                           "); close anything running Quarto and try again",
                       [&] { rename_or_throw(target, old); });
  }
  try {
    rename_or_throw(staging, target);
  } catch (base::ChainedError& e) {
    // Put the previous copy back, so that a failed swap leaves a working Quarto.
    if (had_target) std::rename(old.c_str(), target.c_str());
    throw std::move(e.context("installing " + target.string()));
  }
  // Reached only once staging has become the target, so the previous copy is no longer needed.
  remove_all_quietly(old);
}

bool remove_bundled_quarto(const fs::path& home) {
  const fs::path target = core::resolve_quarto_dir(home);
  std::error_code ec;
  // An absent target returns false without touching anything.
  if (!fs::exists(target, ec)) return false;
  base::with_context("removing " + target.string(), [&] { base::remove_tree(target); });
  return true;
}

}  // namespace vorb::cli
