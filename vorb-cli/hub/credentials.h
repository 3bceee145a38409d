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

// The whole credentials file: hub key to saved login, keys in bytewise order, and the netrc
// entries `mlflow login` wrote, the only ones vorb may replace or remove. The entries belong to
// no login, so signing out and in again keeps them; an entry is recorded before it is written, so
// a run killed in between still knows its line.
struct Credentials {
  std::map<std::string, Saved> hubs;
  std::vector<NetrcRecord> netrc_entries;
};

// Where the file lives: $VORB_CONFIG_DIR/credentials.json (even when empty), else
// $APPDATA/vorb/..., else $XDG_CONFIG_HOME/vorb/... (when not empty), else
// $HOME/.config/vorb/credentials.json. Throws ChainedError "HOME isn't set".
std::filesystem::path credentials_path();

// Reads the file's text by the record rules: `hubs` required and `mlflow_netrc` an optional list
// of records of the texts `host`, `login` and `key_digest`; in a hub's entry `token` and `login`
// required texts, `mlflow_key_id` an optional i64 (null is absent) and `mlflow_netrc` one such
// record or null, where earlier versions kept it (it joins the list); other members skipped; a
// member repeated within a record refused; the later of two equal hub keys wins; the positional
// array forms accepted. Throws base::JsonError with the position.
Credentials parse_credentials(std::string_view text);

// The file's exact written form: two-space pretty JSON, entries sorted, `mlflow_key_id` left out
// when absent, then `mlflow_netrc` when there are netrc entries, no final line feed.
std::string format_credentials(const Credentials& credentials);

// Reads the file; a missing file gives no hubs, and a node that is not a regular file (a FIFO) is
// refused without being opened. Errors: "reading {path}" over the reason.
Credentials load_credentials();

// Holds, while it lives, the lock that every vorb process takes to change the credentials file or
// the netrc: "credentials.lock" beside the credentials file. Nested holders in one process share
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

// Replaces the whole file with `credentials` (edit_credentials).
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
