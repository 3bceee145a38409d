#include <cstdio>

#include "vorb-base/process.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/build_step.h"
#include "vorb-cli/cli.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/diagnostics.h"
#include "vorb-cli/project_folder.h"
#include "vorb-cli/terminal.h"
#include "vorb-render/package.h"

namespace vorb::cli {
namespace {

// The project's current commit, or none when git is missing or the directory is no repository.
std::optional<std::string> git_head(const std::filesystem::path& dir) {
  try {
    auto output = base::run_capture(
        base::ProcessCommand("git").arg("-C").arg(dir.string()).arg("rev-parse").arg("HEAD").stdin_null());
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
  handle_build_interrupts();
  ProjectLock lock(args.dir);
  std::optional<WorkDir> work;
  base::with_context("creating a render directory", [&] { work.emplace(); });

  render::BuildOptions options = work_build_options(*work);
  options.out_dir = out / "build";
  options.git_sha = args.git_sha ? args.git_sha : git_head(args.dir);
  options.image_digest = args.image_digest;
  options.strict = args.ci;
  options.incremental = false;

  render::BuildOutcome outcome = render_project(args.dir, options, args.verbose);
  base::throw_if_interrupted();
  print_diagnostics(outcome.diagnostics);
  if (has_error(outcome.diagnostics)) {
    print_error("build failed");
    return ExitCode::Failure;
  }
  std::filesystem::path package = out / "build.tar.zst";
  std::string digest = render::write_build_package(outcome.out_dir, package);
  base::throw_if_interrupted();
  print_ok("built " + std::to_string(outcome.manifest.pages.size()) + " pages and " +
           std::to_string(outcome.manifest.assets.size()) + " assets → " + package.string() + " (" +
           digest.substr(0, 15) + ")");
  return ExitCode::Success;
}

}  // namespace vorb::cli
