#include "vorb-cli/commands.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/signin.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

ExitCode cmd_logout(const HubArgs& args) {
  base::Url hub = resolve_hub_url(args);
  Credentials credentials = load_credentials();
  std::string key = hub_url_key(hub);
  auto entry = credentials.hubs.find(key);
  if (entry == credentials.hubs.end()) {
    print_note("not logged in to " + key);
    return ExitCode::Success;
  }
  Saved saved = entry->second;
  credentials.hubs.erase(entry);

  // The saved login is forgotten whatever the hub says; only a token the hub confirms it revoked
  // (or already refuses) counts as a complete logout.
  bool revoked = true;
  try {
    if (revoke_token(hub, saved.token) == Revocation::NoTokenId) {
      print_warning("couldn't revoke the token on the hub: its answer named no token id");
      revoked = false;
    }
  } catch (const client::HubError& e) {
    if (e.kind() != client::HubError::Kind::Unauthorized) {
      print_warning("couldn't revoke the token on the hub: " + e.message());
    }
  }
  save_credentials(credentials);
  if (revoked) {
    print_ok("logged out of " + key);
  } else {
    print_note("removed the saved login for " + key + "; the token may still work on the hub");
  }
  return ExitCode::Success;
}

}  // namespace vorb::cli
