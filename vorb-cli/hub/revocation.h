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
#include "vorb-cli/hub/credentials.h"
#include "vorb-client/hub_client.h"

namespace vorb::cli {

// DELETE /tokens/{id} with `client`. None when the hub revoked the key or no longer knows it (404);
// else the hub's error, as it reads.
std::optional<std::string> revoke_key(const client::HubClient& client, std::int64_t id);

// How a warning names what waits on record: "MLflow key 7", "sign-in token 42", "a sign-in token".
std::string pending_name(const PendingRevocation& pending);

// When vorb tries a failed revocation again: "vorb keeps {what} on record and tries again at the
// next `vorb login`, `vorb mlflow login` or `vorb mlflow logout` for {hub}".
std::string retry_hint(std::string_view hub_key, std::string_view what = "it");

// Revokes the MLflow keys `ids` of `login` that went out of use and are on record
// (retire_mlflow_keys): each the hub confirms leaves the record; for each failure the warning
// "couldn't revoke the previous MLflow key: {reason}; {retry_hint naming the key}".
void revoke_retired_keys(const base::Url& hub, const client::HubClient& client,
                         std::string_view login, const std::vector<std::int64_t>& ids);

// Makes the revocations on record for the hub that `login`'s token `client` may make, and takes
// each one the hub confirms off the record; one that fails stays, with the warning "couldn't
// revoke {name} on {hub}: {reason}; {retry_hint}". A sign-in token whose id the hub never told is
// revoked as itself (revoke_token). Errors of the credentials file pass up.
void revoke_pending(const base::Url& hub, const client::HubClient& client, std::string_view login);

}  // namespace vorb::cli
