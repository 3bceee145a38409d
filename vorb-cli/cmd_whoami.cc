#include "vorb-cli/commands.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

ExitCode cmd_whoami(const HubArgs& args) {
  base::Url hub = resolve_hub_url(args);
  client::HubClient saved = make_signed_in_client(hub, std::nullopt);
  client::Json me;
  try {
    me = client::hub_json_request(saved, client::Method::Get, "/me");
  } catch (const client::HubError& e) {
    throw client::saved_login_rejected(e);
  }
  const client::Json* user = json_member(me, "user");
  const client::Json* admin = user != nullptr ? json_member(*user, "is_admin") : nullptr;
  bool is_admin = admin != nullptr && admin->is_boolean() && admin->get<bool>();
  std::string line =
      one_line(me_login(me)) + " on " + hub_url_key(hub) + (is_admin ? " (admin)" : "") + "\n";
  write_stdout(line);
  return ExitCode::Success;
}

}  // namespace vorb::cli
