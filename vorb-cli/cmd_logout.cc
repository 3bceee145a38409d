#include <optional>
#include <utility>

#include "vorb-base/error.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/netrc.h"
#include "vorb-cli/hub/signin.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

// Says which of the MLflow lines vorb wrote still stand in the netrc: signing out leaves them, and
// their keys, working. A netrc that can't be read says nothing here.
void tell_netrc_lines_stay() {
  std::vector<std::string> hosts;
  NetrcText netrc;
  try {
    netrc = read_netrc();
    hosts = netrc_recorded_hosts(netrc.text, load_credentials().netrc_entries);
  } catch (const base::ChainedError&) {
    return;
  }
  if (hosts.empty()) return;
  std::string joined;
  for (const std::string& host : hosts) joined += (joined.empty() ? "" : ", ") + one_line(host);
  print_note(shown_path(netrc.path) + " keeps the MLflow key for " + joined +
             ", which stays valid; `vorb mlflow logout` removes it");
}

}  // namespace

ExitCode cmd_logout(const HubArgs& args) {
  base::Url hub = resolve_hub_url(args);
  std::string key = hub_url_key(hub);
  if (!load_credentials().hubs.contains(key)) {
    print_note("not logged in to " + key);
    return ExitCode::Success;
  }

  // The saved login is forgotten whatever the hub says; only a token the hub confirms it revoked
  // (or already refuses) counts as a complete logout. Anything else ends with an error, so that no
  // script takes a token that may still work for a revoked one, and the token stays on record for
  // the next sign-in to revoke. Under the lock, so that the token revoked is the one removed, even
  // while a sign-in replaces it.
  std::optional<base::ChainedError> failure;
  std::optional<PendingRevocation> pending;
  {
    SecretsLock lock;
    const Credentials credentials = load_credentials();
    auto entry = credentials.hubs.find(key);
    if (entry == credentials.hubs.end()) {
      print_note("not logged in to " + key);
      return ExitCode::Success;
    }
    const Saved saved = entry->second;
    std::optional<std::int64_t> id;
    try {
      if (revoke_token(hub, saved.token, &id) == Revocation::NoTokenId)
        failure = base::ChainedError("its answer named no token id");
    } catch (const client::HubError& e) {
      if (e.kind() != client::HubError::Kind::Unauthorized) {
        failure = e;
        pending = pending_token(key, saved.login, saved.token, id);
      }
    }
    // The MLflow key id stays on record: the next sign-in of this login takes it back, so that the
    // key can be revoked when the next one is made.
    edit_credentials([&](Credentials& now) {
      sign_out(now, key);
      if (pending) add_pending(now, *pending);
    });
  }
  if (failure) {
    print_warning(
        "removed the saved login for " + key + ", but the token may still work on the hub" +
        (pending ? "; vorb keeps it on record and revokes it at the next `vorb login` to " + key
                 : std::string()));
    tell_netrc_lines_stay();
    throw std::move(failure->context("couldn't revoke the token on the hub"));
  }
  print_ok("logged out of " + key);
  tell_netrc_lines_stay();
  return ExitCode::Success;
}

}  // namespace vorb::cli
