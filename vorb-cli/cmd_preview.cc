#include <cstdlib>
#include <system_error>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/build_step.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/preview/server.h"
#include "vorb-cli/preview/state.h"
#include "vorb-cli/preview/watch.h"
#include "vorb-cli/project_folder.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace fs = std::filesystem;
namespace {

std::string site_name() {
  const char* value = std::getenv("VORB_SITE_NAME");
  if (value != nullptr && base::is_valid_utf8(value)) return value;
  return "Vorb Hub";
}

}  // namespace

ExitCode cmd_preview(const PreviewArgs& args) {
  require_project_folder("preview", args.dir);
  std::error_code ec;
  fs::path project_dir = fs::canonical(args.dir, ec);
  if (ec) throw base::ChainedError(ec.message()).context(args.dir.string() + " not found");

  // Before any thread starts, so that every thread leaves Ctrl-C to the one that waits for it.
  StopSignals stop;
  std::optional<WorkDir> work;
  base::with_context("creating a work directory", [&] { work.emplace("vorb-preview-"); });

  auto state = std::make_shared<PreviewState>();
  site::SiteOptions options;
  options.site_name = site_name();
  if (!args.no_watch) options.reload_script_url = "/_vorb/preview/reload.js";
  options.preview = true;
  state->site = site::build_site_context(std::move(options));

  PreviewPaths paths{project_dir, work->path() / "src", work->path() / "site",
                     work->path() / "build", args.verbose};
  // Watching starts before the first build, so that a save during it leads to another build.
  // Declared after the work directory, so that the watch thread has ended before it is removed.
  std::optional<PreviewWatch> watch;
  if (!args.no_watch) watch.emplace(paths);
  preview_rebuild(paths, *state);
  start_preview_server(paths, args.port, args.host, args.open, watch ? &*watch : nullptr, state,
                       stop);
  // "stopped" comes once the work folder is gone, so that a script waiting for it finds nothing
  // of the preview left; a second Ctrl-C meanwhile ends it at once (StopSignals).
  watch.reset();
  work.reset();
  stop.finished();
  print_dimmed("  stopped");
  return ExitCode::Success;
}

}  // namespace vorb::cli
