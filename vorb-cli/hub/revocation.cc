/*
 * Revokes keys and sign-in tokens on the hub and words the messages about them. revoke_key sends
 * DELETE /tokens/{id} and counts a 404 as done. revoke_new_key, revoke_retired_keys and
 * revoke_pending build on it, and on revoke_token for tokens. Each confirmed revocation calls
 * forget_pending to drop its entry from the record. A failure leaves the entry in place and prints
 * a warning built from pending_name and retry_hint. tokens_page and key_maybe_made point the user
 * at the hub console for keys vorb cannot revoke itself.
 */
#include "vorb-cli/hub/revocation.h"

#include "vorb-cli/hub/signin.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

std::optional<std::string> revoke_key(const client::HubClient& client, std::int64_t id) {
  try {
    client::hub_request(client, client::Method::Delete, "/tokens/" + std::to_string(id));
  } catch (const client::HubError& e) {
    // A 404 means the hub no longer knows the id, which counts as revoked, so it returns none like
    // a success. Any other HubError comes back as its display text for the caller's warning.
    if (e.kind() == client::HubError::Kind::Status && e.status_code() == 404) return std::nullopt;
    return e.display();
  }
  return std::nullopt;
}

std::string pending_name(const PendingRevocation& pending) {
  const std::string what =
      pending.kind == PendingRevocation::Kind::MlflowKey ? "MLflow key" : "sign-in token";
  // Example: an MlflowKey entry with id 7 gives "MLflow key 7"; a token entry without an id gives
  // "a sign-in token".
  if (pending.id) return what + " " + std::to_string(*pending.id);
  return "a " + what;
}

std::string retry_hint(std::string_view hub_key, std::string_view what,
                       const std::optional<std::string>& login) {
  return "vorb keeps " + std::string(what) +
         " on record and tries again at the next `vorb login`, `vorb mlflow login` or "
         "`vorb mlflow logout` for " +
         std::string(hub_key) + (login ? " as " + one_line(*login) : std::string());
}

std::string tokens_page(const base::Url& hub) {
  std::string page = hub.href();
  while (!page.empty() && page.back() == '/') page.pop_back();
  return page + "/console/tokens";
}

std::string key_maybe_made(const base::Url& hub, const MadeKey& made) {
  return "the hub may have made the " + made.kind + " \"" + one_line(made.name) +
         "\" before the request failed; see " + tokens_page(hub) +
         ", and revoke it there if it is listed";
}

void revoke_new_key(const base::Url& hub, const client::HubClient& client, const KeyAnswer& answer,
                    const std::optional<std::string>& key, const std::string& expiry,
                    const MadeKey& made, const std::optional<PendingRevocation>& recorded) {
  // An exception from either route, such as a HubError from revoke_token, is caught and swallowed,
  // so it ends in the same warning as a refused revocation.
  try {
    // The id route is taken only when the answer gave an id with no id_error. Otherwise the key
    // itself is tried, and it counts only when revoke_token reports Revoked.
    if (answer.id && !answer.id_error) {
      if (!revoke_key(client, *answer.id)) {
        if (recorded) forget_pending(*recorded);
        print_note("the new " + made.kind + " was revoked again");
        return;
      }
    } else if (key && revoke_token(hub, *key) == Revocation::Revoked) {
      print_note("the new " + made.kind + " was revoked again");
      return;
    }
  } catch (const std::exception&) {
  }
  const std::string name = "the new " + made.kind + " \"" + one_line(made.name) + "\"";
  // A key already on record only needs the retry hint; one that is not recorded is named with its
  // expiry and the console page instead.
  if (recorded) {
    print_warning(name + " could not be revoked; " +
                  retry_hint(hub_url_key(hub), "it", recorded->login));
    return;
  }
  print_warning(name + " could not be revoked; it stays valid " +
                (expiry == "never" ? std::string() : "until " + one_line(expiry) + " ") +
                "unless you revoke it at " + tokens_page(hub));
}

std::size_t revoke_retired_keys(const base::Url& hub, const client::HubClient& client,
                                std::string_view login, const std::vector<std::int64_t>& ids) {
  const std::string key = hub_url_key(hub);
  std::size_t revoked = 0;
  for (const std::int64_t id : ids) {
    // The entry is rebuilt from hub key, login, kind and id, with no token. It names the key in
    // the warning and is what forget_pending receives on success.
    const PendingRevocation retired{key, std::string(login), PendingRevocation::Kind::MlflowKey, id,
                                    std::nullopt};
    // A failed id keeps its entry and the loop moves on, so one failure does not stop the rest;
    // only confirmed revocations are counted.
    if (auto failure = revoke_key(client, id)) {
      print_warning("couldn't revoke the previous MLflow key: " + *failure + "; " +
                    retry_hint(key, pending_name(retired), retired.login));
      continue;
    }
    forget_pending(retired);
    ++revoked;
  }
  return revoked;
}

void revoke_pending(const base::Url& hub, const client::HubClient& client, std::string_view login) {
  const std::string key = hub_url_key(hub);
  for (const PendingRevocation& pending : pending_for(load_credentials(), key, login)) {
    std::optional<std::string> failure;
    // Token entries are revoked through the token and id-only entries through revoke_key. An entry
    // with neither leaves failure empty and is forgotten.
    if (pending.token) {
      // Its id is learnt from the token itself; a token the hub no longer takes is gone already,
      // and one the hub names no id for cannot be revoked by anyone's hand here.
      try {
        revoke_token(hub, *pending.token);
      } catch (const client::HubError& e) {
        // Refused, or revoked by another run between its lookup and this one's.
        const bool gone = e.kind() == client::HubError::Kind::Unauthorized ||
                          (e.kind() == client::HubError::Kind::Status && e.status_code() == 404);
        if (!gone) failure = e.display();
      }
    } else if (pending.id) {
      failure = revoke_key(client, *pending.id);
    }
    if (failure) {
      print_warning(
          "couldn't revoke " + pending_name(pending) + " on " + key + ": " + *failure + "; " +
          retry_hint(key, "it", pending.token ? std::nullopt : std::optional(pending.login)));
      continue;
    }
    forget_pending(pending);
  }
}

}  // namespace vorb::cli
