#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/url.h"
#include "vorb-cli/cli.h"
#include "vorb-cli/hub/netrc.h"
#include "vorb-client/hub_client.h"

namespace vorb::cli {

// One hub's saved login.
struct Saved {
  std::string token;  // the bearer token of the last browser sign-in
  std::string login;  // the hub account it belongs to, as the hub reported it
  std::optional<std::int64_t> mlflow_key_id;  // the MLflow key last made with it
  bool operator==(const Saved&) const = default;
};

// An MLflow key vorb made for a hub login that has since signed out (`vorb logout`, or a sign-in
// of another account there). vorb then has no token to revoke it with, so the id is kept until
// that login signs in again: the key goes back into its saved entry, and the next `mlflow login`
// or `mlflow logout` revokes it.
struct SignedOutKey {
  std::string hub;    // the hub key
  std::string login;  // the login that made it
  std::int64_t id = 0;
  bool operator==(const SignedOutKey&) const = default;
};

// A key or sign-in token vorb made that is out of use, whose revocation the hub has not confirmed
// yet: the next command that signs in to the hub (`vorb login`, `vorb mlflow login`, `vorb mlflow
// logout`) revokes it: a sign-in token kept as itself whoever signs in, anything else when `login`
// does. A key made is on record here until its line is written, so a
// run that dies in between leaves no key vorb forgets.
struct PendingRevocation {
  enum class Kind { MlflowKey, Token };
  std::string hub;    // the hub key
  std::string login;  // the login whose tokens may revoke it
  Kind kind = Kind::MlflowKey;
  std::optional<std::int64_t> id;  // its id on the hub, when known
  std::optional<std::string>
      token;  // a sign-in token whose id the hub never told (revoked as itself)
  bool operator==(const PendingRevocation&) const = default;
};

// The whole credentials file: hub key to saved login, keys in bytewise order, the netrc entries
// `mlflow login` wrote, the only ones vorb may replace or remove, the MLflow keys of logins
// that signed out, and the revocations still to be made. The entries belong to no login, so
// signing out and in again keeps them; an entry is recorded before it is written, so a run killed
// in between still knows its line.
struct Credentials {
  std::map<std::string, Saved> hubs;
  std::vector<NetrcRecord> netrc_entries;
  std::vector<SignedOutKey> signed_out_keys;
  std::vector<PendingRevocation> pending;
};

// Where the file lives: $VORB_CONFIG_DIR/credentials.json (even when empty), else
// $APPDATA/vorb/..., else $XDG_CONFIG_HOME/vorb/... (when not empty), else
// $HOME/.config/vorb/credentials.json. Throws ChainedError "HOME isn't set".
std::filesystem::path credentials_path();

// Reads the file's text by the record rules: `hubs` required, `mlflow_netrc` an optional list
// of records of the texts `host`, `login` and `key_digest`, `mlflow_signed_out` an optional list of
// records of the texts `hub` and `login` and the i64 `id`, `revoke_pending` an optional list of
// records of the texts `hub`, `login` and `kind` ("mlflow" or "token") with the i64 `id` or the
// text `token` (one of them); in a hub's entry `token` and `login`
// required texts, `mlflow_key_id` an optional i64 (null is absent) and `mlflow_netrc` one such
// record or null, where earlier versions kept it (it joins the list); other members skipped; a
// member repeated within a record refused; the later of two equal hub keys wins; the positional
// array forms accepted. Throws base::JsonError with the position.
Credentials parse_credentials(std::string_view text);

// The file's exact written form: two-space pretty JSON, entries sorted, `mlflow_key_id` left out
// when absent, then `mlflow_netrc` when there are netrc entries, then `mlflow_signed_out` when
// there are keys of signed-out logins, then `revoke_pending` when revocations wait, no final line
// feed.
std::string format_credentials(const Credentials& credentials);

// Reads the file; a missing file gives no hubs, and a node that is not a regular file (a FIFO) is
// refused without being opened. Errors: "reading {path}" over the reason.
Credentials load_credentials();

// Holds, while it lives, the lock that every vorb process takes to change the credentials file,
// and to keep it in step with a netrc write (the netrc has a lock of its own as well, netrc.h):
// "credentials.lock" beside the credentials file. Nested holders in one process share
// the one lock. Waits up to two minutes for another process, then throws "another vorb (process
// {pid}) is changing {credentials path} or the netrc; run the command again once it has
// finished"; a lock file that is not a regular file of one link is refused.
class SecretsLock {
 public:
  SecretsLock();
  ~SecretsLock();
  SecretsLock(const SecretsLock&) = delete;
  SecretsLock& operator=(const SecretsLock&) = delete;
};

// Under the SecretsLock, reads the file, applies `change` and writes the result back through
// base::rewrite_secret_file (mode 0600, owner kept, a file that is not a regular file of one link
// refused, temporaries of killed runs removed first). Errors: "creating {dir}", "reading {path}"
// and "writing {path}" over the reason.
void edit_credentials(const std::function<void(Credentials&)>& change);

// Refuses, before a sign-in makes a token, a configuration folder that could not save it: the lock
// can't be taken, the file can't be read ("reading {path}"), or it can't be replaced ("writing
// {path}" over the reason: a folder that takes no new file, a file marked immutable).
void check_credentials_writable();

// Replaces the whole file with `credentials` (edit_credentials). A file others could read is
// tightened to 0600, with a note saying so.
void save_credentials(const Credentials& credentials);

// The hub's origin ("https://hub.example", ":port" only when not the default): the key of the
// saved logins and the hub's name in messages.
std::string hub_url_key(const base::Url& hub);

// The hub a command talks to: --hub / VORB_HUB_URL, else the only saved hub, else the built-in
// default hub.
base::Url resolve_hub_url(const HubArgs& args);

// A client carrying `explicit_token` when given (the file is not read), else the saved token of
// the hub. Throws "not logged in to {key}; run `vorb login`" when there is none.
client::HubClient make_signed_in_client(const base::Url& hub,
                                        const std::optional<std::string>& explicit_token);

// Sets (or with none clears) the saved entry's `mlflow_key_id`; no entry: nothing is written.
void update_saved(const base::Url& hub, std::optional<std::int64_t> key_id);

// Clears the saved entry's `mlflow_key_id`, and forgets a signed-out key of the hub, when it is
// `key_id`: the key that was revoked. An id another run saved meanwhile stays.
void forget_mlflow_key(const base::Url& hub, std::int64_t key_id);

// Removes the saved login of the hub key `key` from `credentials`; its MLflow key id, if any,
// becomes a signed-out key.
void sign_out(Credentials& credentials, const std::string& key);

// What a new sign-in of `login` to the hub key `key` does to the MLflow key ids, in `credentials`.
struct SignInKeys {
  std::optional<std::int64_t> mlflow_key_id;  // the id the new entry keeps
  std::optional<std::string> other_login;     // an earlier login whose key became signed-out
};

// Saves the sign-in of `login` with `token` to the hub key `key` in `credentials`: an MLflow key id
// of the same login (under ASCII case folding) is kept, from the entry it replaces or from a
// signed-out key; one of another login becomes a signed-out key.
SignInKeys save_sign_in(Credentials& credentials, const std::string& key, const std::string& token,
                        const std::string& login);

// Puts `revocation` on record (once).
void add_pending(Credentials& credentials, const PendingRevocation& revocation);

// The revocations on record for the hub key `key` that a command signed in as `login` may make:
// those of `login` (ASCII case folded), and every sign-in token kept as itself, which revokes
// itself whoever is signed in.
std::vector<PendingRevocation> pending_for(const Credentials& credentials, std::string_view key,
                                           std::string_view login);

// Takes `revocation` off the record: the hub confirmed it.
void forget_pending(const PendingRevocation& revocation);

// The MLflow keys `ids` of the hub key `key`, made by `login`, go out of use: each leaves the saved
// entry's `mlflow_key_id` and the signed-out keys and is put on record to be revoked.
void retire_mlflow_keys(Credentials& credentials, const std::string& key, const std::string& login,
                        const std::vector<std::int64_t>& ids);

// Adds `record` to the recorded netrc entries (once).
void record_netrc_entry(const NetrcRecord& record);

// Forgets the recorded netrc entry `record`.
void forget_netrc_entry(const NetrcRecord& record);

// Forgets the recorded netrc entries of `host`, all but `keep` when given.
void forget_netrc_entries(std::string_view host,
                          const std::optional<NetrcRecord>& keep = std::nullopt);

// `previous` when its login equals `login` under ASCII case folding, else none.
std::optional<Saved> keep_if_same_login(std::optional<Saved> previous, std::string_view login);

// The saved MLflow key id.
inline std::optional<std::int64_t> into_mlflow_key_id(Saved saved) { return saved.mlflow_key_id; }

}  // namespace vorb::cli
