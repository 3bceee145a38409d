#pragma once

// Revoking the keys and sign-in tokens vorb made that are out of use. A revocation counts only when
// the hub confirms it (or no longer knows the key); until then it stays on record
// (PendingRevocation) and the next command that signs in to the hub tries again, so that no key
// stays live that vorb has forgotten.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/url.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/terminal.h"
#include "vorb-client/hub_client.h"

namespace vorb::cli {

// DELETE /tokens/{id} with `client`. None when the hub revoked the key or no longer knows it (404);
// else the hub's error, as it reads.
std::optional<std::string> revoke_key(const client::HubClient& client, std::int64_t id);

// How a warning names what waits on record: "MLflow key 7", "sign-in token 42", "a sign-in token".
std::string pending_name(const PendingRevocation& pending);

// When vorb tries a failed revocation again: "vorb keeps {what} on record and tries again at the
// next `vorb login`, `vorb mlflow login` or `vorb mlflow logout` for {hub}", then " as {login}"
// when only a token of that login can revoke it.
std::string retry_hint(std::string_view hub_key, std::string_view what,
                       const std::optional<std::string>& login);

// Where the user sees the keys and tokens the hub made and revokes them: the hub URL without its
// trailing "/", then "/console/tokens".
std::string tokens_page(const base::Url& hub);

// A key or token made at vorb's request, as the messages name it: its kind ("MLflow key") and the
// name it was made with ("MLflow on lab-box").
struct MadeKey {
  std::string kind;
  std::string name;
};

// "the hub may have made the {kind} \"{name}\" before the request failed; see {tokens_page}, and
// revoke it there if it is listed".
std::string key_maybe_made(const base::Url& hub, const MadeKey& made);

// POST `path` with `body`, sent once (client::Resend::Never), its answer read with `read`. When it
// fails in a way that may have made something (HubError::may_have_acted), the warning `if_made`
// is printed first; the failure passes up through saved_login_rejected.
template <typename Read>
auto request_new_key(const client::HubClient& client, std::string_view path,
                     const client::Json& body, const std::string& if_made, Read&& read)
    -> decltype(read(std::declval<const base::JsonValue&>())) {
  try {
    return client::read_answer(
        client::hub_json_request(client, client::Method::Post, path, body, client::Resend::Never),
        read);
  } catch (const client::HubError& e) {
    if (e.may_have_acted()) print_warning(if_made);
    throw client::saved_login_rejected(e);
  }
}

// Revokes a key just made that the command cannot hand over (its answer unusable, or no place to
// keep it), by its id when the answer gave a usable one, else through the key itself (`key`, when
// usable), and says what happened: the note "the new {kind} was revoked again", or the warning
// "the new {kind} \"{name}\" could not be revoked; " and, when it waits on `recorded`, the
// retry_hint, else "it stays valid until {expiry} unless you revoke it at {tokens_page}" ("until
// {expiry}" left out for a key that never expires). A
// confirmed revocation takes `recorded` off the record.
void revoke_new_key(const base::Url& hub, const client::HubClient& client, const KeyAnswer& answer,
                    const std::optional<std::string>& key, const std::string& expiry,
                    const MadeKey& made,
                    const std::optional<PendingRevocation>& recorded = std::nullopt);

// Revokes the MLflow keys `ids` of `login` that went out of use and are on record
// (retire_mlflow_keys): each the hub confirms leaves the record; for each failure the warning
// "couldn't revoke the previous MLflow key: {reason}; {retry_hint naming the key}". Returns how
// many the hub confirmed.
std::size_t revoke_retired_keys(const base::Url& hub, const client::HubClient& client,
                                std::string_view login, const std::vector<std::int64_t>& ids);

// Makes the revocations on record for the hub that `login`'s token `client` may make (pending_for),
// and takes each one the hub confirms off the record; one that fails stays, with the warning
// "couldn't revoke {name} on {hub}: {reason}; {retry_hint}". A sign-in token kept as itself is
// revoked as itself (revoke_token): one the hub no longer takes is gone. Errors of the credentials
// file pass up.
void revoke_pending(const base::Url& hub, const client::HubClient& client, std::string_view login);

}  // namespace vorb::cli
