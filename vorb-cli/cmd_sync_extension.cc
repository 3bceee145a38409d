#include "vorb-cli/cli.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/terminal.h"
#include "vorb-render/extension.h"

namespace vorb::cli {

ExitCode cmd_sync_extension(const SyncExtension& args) {
  // Written even when the project already has this version: the command exists to restore the
  // files.
  auto written = render::install_extension(args.dir);
  if (written.empty()) {
    print_note("_extensions is a symlink; left it alone");
    return ExitCode::Success;
  }
  print_ok("wrote vorb-html " + render::embedded_extension_version() + " to " +
           shown_path(args.dir / "_extensions" / "vorb"));
  return ExitCode::Success;
}

}  // namespace vorb::cli
