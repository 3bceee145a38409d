#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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
  // The netrc entry `mlflow login` wrote for this hub, the only one vorb may replace or remove.
  // Written as `mlflow_netrc` after `mlflow_key_id`; a file without it (an older vorb's) reads as
  // vorb having written no entry.
  std::optional<NetrcRecord> mlflow_netrc;
  bool operator==(const Saved&) const = default;
};

// The whole credentials file: hub key to saved login, keys in bytewise order.
struct Credentials {
  std::map<std::string, Saved> hubs;
};

// Where the file lives: $VORB_CONFIG_DIR/credentials.json (even when empty), else
// $APPDATA/vorb/..., else $XDG_CONFIG_HOME/vorb/... (when not empty), else
// $HOME/.config/vorb/credentials.json. Throws ChainedError "HOME isn't set".
std::filesystem::path credentials_path();

// Reads the file's text by the record rules: `hubs` required; in an entry `token` and `login`
// required texts, `mlflow_key_id` an optional i64 and `mlflow_netrc` an optional record of the
// texts `host`, `login` and `key_digest` (null is absent for both); other members skipped; a
// member repeated within a record refused; the later of two equal hub keys wins; the positional
// array forms accepted. Throws base::JsonError with the position.
Credentials parse_credentials(std::string_view text);

// The file's exact written form: two-space pretty JSON, entries sorted, `mlflow_key_id` and
// `mlflow_netrc` left out when absent, no final line feed.
std::string format_credentials(const Credentials& credentials);

// Reads the file; a missing file gives no hubs. Errors: "reading {path}" over the reason.
Credentials load_credentials();

// Writes ".credentials.json.tmp" beside the file (mode 0600, the tokens are secrets) and renames it
// over "credentials.json" (which so ends up 0600 too). Errors: "creating {dir}", "writing {path}",
// or the plain error of the write.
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

// Sets (or with none clears) the saved entry's `mlflow_netrc`; no entry: nothing is written.
void update_saved_netrc(const base::Url& hub, std::optional<NetrcRecord> record);

// `previous` when its login equals `login` under ASCII case folding, else none.
std::optional<Saved> keep_if_same_login(std::optional<Saved> previous, std::string_view login);

// The saved MLflow key id.
inline std::optional<std::int64_t> into_mlflow_key_id(Saved saved) { return saved.mlflow_key_id; }

}  // namespace vorb::cli
