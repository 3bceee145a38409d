#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/url.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-client/hub_client.h"

namespace vorb::cli {

// Whether a browser is opened for the sign-in address.
enum class Browser { Open, DontOpen };

// A fresh sign-in secret: "vorb_cli_" and the URL-safe Base64 (no padding) of 32 bytes from
// getrandom, 52 characters. Throws "the system random number generator failed".
std::string make_signin_secret();

// The body that starts a sign-in: the BLAKE3 hex of the whole secret, "vorb CLI on {machine}",
// and the secret's first 13 characters.
client::Json cli_login_request(std::string_view secret, std::string_view machine_name);

// This computer's name: HOSTNAME, COMPUTERNAME, /etc/hostname, the output of `hostname`, each
// trimmed and used when not empty, else "this computer".
std::string machine_name();

// Signs in through the browser and saves the new token for the hub. A configuration folder that
// could not save it is refused first (check_credentials_writable). Once approved, the new token is
// saved and the token it replaces put on record in one write, so sign-ins at once leave one live
// token; then the revocations on record are made (revoke_pending), the replaced token's among
// them. A token that can't be saved, or whose poll failed, is revoked again or named with where
// to revoke it. Prints the prompt on standard output and the rest on standard error. Throws
// ChainedError.
void browser_login(const base::Url& hub, Browser browser);

// Leaves a working saved login for the hub: checks the saved token with GET /me and signs in when
// there is none or the hub no longer takes it. Throws ChainedError.
void ensure_login(const base::Url& hub, Browser browser);

// What revoke_token did.
enum class Revocation {
  Revoked,    // DELETE /tokens/{id} was answered
  NoTokenId,  // the hub's /me answer named no token id, so nothing was revoked
};

// Revokes `token` on the hub: GET /me for its id, then DELETE /tokens/{id}. Throws HubError, also
// for a /me answer that is not one (read_me); `id`, when given, receives the id once it is known.
Revocation revoke_token(const base::Url& hub, const std::string& token,
                        std::optional<std::int64_t>* id = nullptr);

// The record of a sign-in token of `login` on the hub key `key` to be revoked: kept as itself, so
// that it revokes itself whoever signs in next, with its id when the hub told it.
PendingRevocation pending_token(const std::string& key, const std::string& login,
                                const std::string& token, std::optional<std::int64_t> id);

}  // namespace vorb::cli
