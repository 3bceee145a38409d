/*
 * Asks the hub, with the saved sign-in, who the user is and prints one line: the login, " on ",
 * the hub's key, and " (admin)" for administrators.
 */
#include "vorb-cli/commands.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/services.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

ExitCode cmd_whoami(const HubArgs& args) {
  base::Url hub = resolve_hub_url(args);
  client::HubClient saved = make_signed_in_client(hub, std::nullopt);
  const MeAnswer me = request_as_user(saved, client::Method::Get, "/me", std::nullopt, read_me);
  write_stdout(one_line(me_login(me)) + " on " + hub_url_key(hub) +
               (me.is_admin ? " (admin)" : "") + "\n");
  return ExitCode::Success;
}

}  // namespace vorb::cli
