#include "vorb-cli/hub/revocation.h"

#include "vorb-cli/hub/signin.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

std::optional<std::string> revoke_key(const client::HubClient& client, std::int64_t id) {
  try {
    client::hub_request(client, client::Method::Delete, "/tokens/" + std::to_string(id));
  } catch (const client::HubError& e) {
    if (e.kind() == client::HubError::Kind::Status && e.status_code() == 404) return std::nullopt;
    return e.display();
  }
  return std::nullopt;
}

std::string pending_name(const PendingRevocation& pending) {
  const std::string what =
      pending.kind == PendingRevocation::Kind::MlflowKey ? "MLflow key" : "sign-in token";
  if (pending.id) return what + " " + std::to_string(*pending.id);
  return "a " + what;
}

std::string retry_hint(std::string_view hub_key, std::string_view what) {
  return "vorb keeps " + std::string(what) +
         " on record and tries again at the next `vorb login`, `vorb mlflow login` or "
         "`vorb mlflow logout` for " +
         std::string(hub_key);
}

void revoke_retired_keys(const base::Url& hub, const client::HubClient& client,
                         std::string_view login, const std::vector<std::int64_t>& ids) {
  const std::string key = hub_url_key(hub);
  for (const std::int64_t id : ids) {
    const PendingRevocation retired{key, std::string(login), PendingRevocation::Kind::MlflowKey, id,
                                    std::nullopt};
    if (auto failure = revoke_key(client, id)) {
      print_warning("couldn't revoke the previous MLflow key: " + *failure + "; " +
                    retry_hint(key, pending_name(retired)));
      continue;
    }
    forget_pending(retired);
  }
}

void revoke_pending(const base::Url& hub, const client::HubClient& client, std::string_view login) {
  const std::string key = hub_url_key(hub);
  for (const PendingRevocation& pending : pending_for(load_credentials(), key, login)) {
    std::optional<std::string> failure;
    if (pending.id) {
      failure = revoke_key(client, *pending.id);
    } else if (pending.token) {
      // Its id is learnt from the token itself; a token the hub no longer takes is gone already,
      // and one the hub names no id for cannot be revoked by anyone's hand here.
      try {
        revoke_token(hub, *pending.token);
      } catch (const client::HubError& e) {
        if (e.kind() != client::HubError::Kind::Unauthorized) failure = e.display();
      }
    }
    if (failure) {
      print_warning("couldn't revoke " + pending_name(pending) + " on " + key + ": " + *failure +
                    "; " + retry_hint(key));
      continue;
    }
    forget_pending(pending);
  }
}

}  // namespace vorb::cli
