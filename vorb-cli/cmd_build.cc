#include <cstdio>

#include "vorb-base/interrupt.h"
#include "vorb-base/owned_path.h"
#include "vorb-base/process.h"
#include "vorb-base/staged_dir.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/build_step.h"
#include "vorb-cli/cli.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/diagnostics.h"
#include "vorb-cli/project_folder.h"
#include "vorb-cli/terminal.h"
#include "vorb-render/build_output.h"
#include "vorb-render/package.h"

namespace vorb::cli {
namespace {

// The project's current commit, or none when git is missing or the directory is no repository.
std::optional<std::string> git_head(const std::filesystem::path& dir) {
  try {
    auto output = base::run_capture(base::ProcessCommand("git")
                                        .arg("-C")
                                        .arg(dir.string())
                                        .arg("rev-parse")
                                        .arg("HEAD")
                                        .stdin_null());
    if (!output.status.success()) return std::nullopt;
    return std::string(base::trim_white_space(base::utf8_lossy(output.stdout_data)));
  } catch (const base::ChainedError&) {
    return std::nullopt;
  }
}

bool has_error(const std::vector<core::Diagnostic>& diagnostics) {
  for (const auto& d : diagnostics)
    if (d.severity == core::Severity::Error) return true;
  return false;
}

}  // namespace

ExitCode cmd_build(const BuildArgs& args) {
  require_project_folder("build", args.dir);
  std::filesystem::path out = args.out ? *args.out : args.dir / ".vorb";
  // A folder or package of the user's own where the build would go is refused before anything is
  // written.
  render::ReplaceableOutput replaced(out);
  handle_build_interrupts();
  ProjectLock lock(args.dir);
  OutputLock out_lock(out);
  // Another build may have replaced the pair while this one waited for the lock.
  replaced.recheck();
  std::optional<WorkDir> work;
  base::with_context("creating a render directory", [&] { work.emplace(); });

  render::BuildOptions options = work_build_options(*work);
  options.out_dir = out / render::kBuildFolderName;
  options.git_sha = args.git_sha ? args.git_sha : git_head(args.dir);
  options.image_digest = args.image_digest;
  options.strict = args.ci;
  options.incremental = false;
  options.placement = render::Placement::Staged;

  // The new build stays beside the previous one until its package is made; a failure or an
  // interrupt before both are put in place leaves the previous build and package as they were.
  render::BuildOutcome outcome = render_project(args.dir, options, args.verbose);
  drop_render_inputs(options);
  base::throw_if_interrupted();
  print_diagnostics(outcome.diagnostics);
  if (has_error(outcome.diagnostics)) {
    print_error("build failed");
    return ExitCode::Failure;
  }
  std::filesystem::path package = out / render::kPackageName;
  base::TempSibling package_temp(package);
  render::PackedFiles packed;
  // The package is checked against what the build wrote as it is written, and the folder
  // afterwards against what was packed: a file that left or changed in the staged folder before
  // or while it was packed fails the build, the previous one kept.
  std::string digest = render::write_package_file(outcome.staged->path(), package_temp.path(),
                                                  package, &outcome.written, &packed);
  base::throw_if_interrupted();
  base::with_context("checking the build",
                     [&] { render::check_packed_folder(outcome.staged->path(), packed); });
  // Nothing of the user's may have come into the folder or the package while the build ran.
  replaced.recheck();
  bool refused = false;
  {
    // Once the pair is in place the build has succeeded: an interrupt from then on ends the
    // program as a finished build.
    base::DeferExit defer;
    try {
      base::with_context("replacing the previous build in " + out.string(), [&] {
        outcome.staged->commit_with(package_temp.path(), package, render::is_replaceable_build);
      });
      base::declare_work_done();
    } catch (const base::TargetRefused&) {
      refused = true;  // a file written into the folder at the last moment: all put back
    }
  }
  if (refused) replaced.refuse_folder();
  print_ok("built " + std::to_string(outcome.manifest.pages.size()) + " pages and " +
           std::to_string(outcome.manifest.assets.size()) + " assets → " + shown_path(package) +
           " (" + digest.substr(0, 15) + ")");
  return ExitCode::Success;
}

}  // namespace vorb::cli
