#include <optional>
#include <string_view>

#include "vorb-cli/build_step.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/diagnostics.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/project_folder.h"
#include "vorb-cli/terminal.h"
#include "vorb-client/draft_upload.h"
#include "vorb-render/package.h"

namespace vorb::cli {
namespace {

// Prints the hub's log dimmed, two blanks before each line, each shown as one_line shows hub text;
// CR LF ends count as LF, and a final line end starts no further line.
void print_hub_log(std::string_view log) {
  while (!log.empty()) {
    size_t end = log.find('\n');
    std::string_view line = log.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    print_dimmed("  " + one_line(line));
    if (end == std::string_view::npos) break;
    log.remove_prefix(end + 1);
  }
}

}  // namespace

ExitCode cmd_publish(const PublishArgs& args) {
  if (!args.draft) {
    throw base::ChainedError(
        "pages are published by pushing to the project's repo; use `vorb publish --draft` to "
        "share a preview of local changes");
  }
  require_project_folder("publish --draft", args.dir);
  // The work directory, the package in it included, goes away on every way out of this function,
  // and on SIGINT or SIGTERM too. The project stays locked until the package is made.
  handle_build_interrupts();
  std::optional<ProjectLock> lock(std::in_place, args.dir);
  std::optional<WorkDir> work;
  base::with_context("creating a work directory", [&] { work.emplace(); });

  render::BuildOptions options = work_build_options(*work);
  options.strict = false;
  options.incremental = false;
  render::BuildOutcome outcome = render_project(args.dir, options, args.verbose);
  drop_render_inputs(options);
  base::throw_if_interrupted();
  print_diagnostics(outcome.diagnostics);
  for (const auto& d : outcome.diagnostics) {
    if (d.severity == core::Severity::Error) {
      print_error("build failed; nothing was uploaded");
      return ExitCode::Failure;
    }
  }
  std::filesystem::path package = work->path() / "build.tar.zst";
  // The package is checked against what the build wrote as it is written.
  render::write_build_package(outcome.out_dir, package, &outcome.written);
  lock.reset();

  base::Url hub = resolve_hub_url(args.hub_args);
  client::HubClient hub_client = make_signed_in_client(hub, args.token);
  client::DraftReply reply = client::wrap_upload_error(
      [&] { return client::upload_draft(hub_client, package, args.share); });
  print_hub_log(reply.log);
  print_ok("draft of " + std::to_string(reply.pages) + " pages uploaded: " + one_line(reply.url) +
           " (until " + one_line(reply.expires_at) + ")");
  return ExitCode::Success;
}

}  // namespace vorb::cli
