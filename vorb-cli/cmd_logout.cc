#include <optional>
#include <utility>

#include "vorb-base/error.h"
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

  // The saved login is forgotten whatever the hub says; only a token the hub confirms it revoked
  // (or already refuses) counts as a complete logout. Anything else ends with an error, so that no
  // script takes a token that may still work for a revoked one.
  std::optional<base::ChainedError> failure;
  try {
    if (revoke_token(hub, saved.token) == Revocation::NoTokenId)
      failure = base::ChainedError("its answer named no token id");
  } catch (const client::HubError& e) {
    if (e.kind() != client::HubError::Kind::Unauthorized) failure = e;
  }
  // The MLflow key id stays on record: the next sign-in of this login takes it back, so that the
  // key can be revoked when the next one is made.
  edit_credentials([&](Credentials& now) { sign_out(now, key); });
  if (failure) {
    print_warning("removed the saved login for " + key +
                  ", but the token may still work on the hub");
    throw std::move(failure->context("couldn't revoke the token on the hub"));
  }
  print_ok("logged out of " + key);
  return ExitCode::Success;
}

}  // namespace vorb::cli
