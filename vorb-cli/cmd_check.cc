/*
 * Renders the project into a temporary work directory under the project lock, reporting problems
 * without writing a build. The render's diagnostics and the link warnings from the manifest are
 * printed together, followed by a one-line summary. Any error fails the check, and with --strict
 * any warning does too.
 */
#include "vorb-cli/build_step.h"
#include "vorb-cli/check_links.h"
#include "vorb-cli/cli.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/diagnostics.h"
#include "vorb-cli/project_folder.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

ExitCode cmd_check(const CheckArgs& args) {
  require_project_folder("check", args.dir);
  handle_build_interrupts();
  ProjectLock lock(args.dir);
  std::optional<WorkDir> work;
  base::with_context("creating a work directory", [&] { work.emplace(); });

  render::BuildOptions options = work_build_options(*work);

  render::BuildOutcome outcome = render_project(args.dir, options, args.verbose);
  base::throw_if_interrupted();
  std::vector<core::Diagnostic> diagnostics = outcome.diagnostics;
  for (auto& warning : check_links(outcome.manifest)) diagnostics.push_back(std::move(warning));
  print_diagnostics(diagnostics);

  size_t errors = 0;
  for (const auto& d : diagnostics)
    if (d.severity == core::Severity::Error) ++errors;
  // Every diagnostic that is not an error counts as a warning; for example, 5 diagnostics with 1
  // error give 4 warnings.
  size_t warnings = diagnostics.size() - errors;
  std::string summary = std::to_string(outcome.manifest.pages.size()) + " pages, " +
                        std::to_string(errors) + " error" + (errors == 1 ? "" : "s") + ", " +
                        std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s");
  if (errors > 0 || (args.strict && warnings > 0)) {
    print_error(summary);
    return ExitCode::Failure;
  }
  print_ok(summary);
  return ExitCode::Success;
}

}  // namespace vorb::cli
