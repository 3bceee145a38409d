#include "vorb-cli/commands.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/signin.h"

namespace vorb::cli {

ExitCode cmd_login(const LoginArgs& args) {
  // Always a new sign-in, even over a working login: the sign-in revokes the token it replaces.
  base::Url hub = resolve_hub_url(args.hub_args);
  browser_login(hub, args.no_browser ? Browser::DontOpen : Browser::Open);
  return ExitCode::Success;
}

}  // namespace vorb::cli
