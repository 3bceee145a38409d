
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/mlflow.h"
#include "vorb-cli/hub/netrc.h"
#include "vorb-cli/hub/pypi.h"
#include "vorb-cli/hub/services.h"
#include "vorb-cli/hub/signin.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

// The login written into the netrc entry: the hub's own, else "vorb". A sign-in that found no
// login saved "?" in its place.
std::string netrc_login(const std::optional<std::string>& hub_login) {
  return hub_login && *hub_login != "?" ? *hub_login : "vorb";
}

// The MLflow keys vorb has on record for the hub's signed-in login: the saved id, and keys of the
// same login from before it signed out.
std::vector<std::int64_t> recorded_mlflow_keys(const base::Url& hub) {
  const Credentials credentials = load_credentials();
  const std::string key = hub_url_key(hub);
  auto entry = credentials.hubs.find(key);
  if (entry == credentials.hubs.end()) return {};
  std::vector<std::int64_t> ids;
  if (entry->second.mlflow_key_id) ids.push_back(*entry->second.mlflow_key_id);
  for (const SignedOutKey& kept : credentials.signed_out_keys) {
    if (kept.hub == key && base::ascii_iequals(kept.login, entry->second.login) &&
        std::find(ids.begin(), ids.end(), kept.id) == ids.end())
      ids.push_back(kept.id);
  }
  return ids;
}

// Revokes the MLflow keys `ids` (a 404 means a key is gone already; other failures only warn) and
// forgets each id where it is still saved: an id that another run saved meanwhile stays.
void revoke_mlflow_keys(const base::Url& hub, const client::HubClient& client,
                        const std::vector<std::int64_t>& ids) {
  for (const std::int64_t id : ids) {
    try {
      client::hub_request(client, client::Method::Delete, "/tokens/" + std::to_string(id));
    } catch (const client::HubError& e) {
      if (!(e.kind() == client::HubError::Kind::Status && e.status_code() == 404)) {
        print_warning("couldn't revoke the previous MLflow key: " + e.display());
      }
    }
    forget_mlflow_key(hub, id);
  }
}

// The netrc entries vorb recorded writing.
NetrcRecords recorded_netrc_entries() { return load_credentials().netrc_entries; }

// Revokes the key just made when it cannot be kept (its id is unusable, its key missing, or the
// netrc can't take it), so that no key is left that vorb can neither find nor revoke; says which
// happened. `key` is the key itself, when the answer gave a usable one.
void revoke_new_key(const base::Url& hub, const client::HubClient& client, const KeyAnswer& answer,
                    const std::optional<std::string>& key, const std::string& expiry) {
  try {
    if (answer.id && !answer.id_error) {
      client::hub_request(client, client::Method::Delete, "/tokens/" + std::to_string(*answer.id));
      forget_mlflow_key(hub, *answer.id);
      print_note("the new MLflow key was revoked again");
      return;
    }
    if (key && revoke_token(hub, *key) == Revocation::Revoked) {
      print_note("the new MLflow key was revoked again");
      return;
    }
  } catch (const std::exception&) {
  }
  print_warning("the new MLflow key \"MLflow on " + one_line(host_name()) +
                "\" could not be revoked; it stays valid until " + one_line(expiry) +
                " unless you revoke it on " + hub_url_key(hub));
}

// Throws the error of a key answer read with `error`, in the context a decoding error has.
[[noreturn]] void throw_answer_error(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (base::ChainedError& e) {
    throw std::move(e.context("error decoding response body"));
  }
}

ExitCode mlflow_login(const MlflowLoginArgs& args) {
  const base::Url hub = resolve_hub_url(args.sign_in_args.hub_args);
  const ServicesAnswer services = fetch_services(hub);
  if (!services.mlflow_url) throw base::ChainedError(hub_url_key(hub) + " has no MLflow set up");
  const std::string& url = *services.mlflow_url;
  if (!services.mlflow_host) throw base::ChainedError("no MLflow host in the hub's answer");
  const std::string& host = *services.mlflow_host;
  if (!args.env) {
    // The key goes to the netrc entry that MLflow's client sends to the tracking server: an entry
    // of another host would hand the key to that host, and replace what the user kept there.
    if (auto mismatch = mlflow_host_mismatch(url, host)) {
      throw base::ChainedError(*mismatch + "; nothing was written");
    }
    // A netrc that can't take the entry (a user's own entry for the host, a file its readers
    // can't read, a dangling link, a device, another name of the file) stops the command before a
    // sign-in, a revocation or a new key.
    check_netrc_word("host", host);
    check_netrc_host(host);
    // Under the lock: another run of this configuration records its new line before it writes it
    // and forgets the old one after, so the records and the netrc agree only while no run is
    // between the two.
    SecretsLock lock;
    netrc_check_upsert(host, recorded_netrc_entries());
  }

  ensure_login(hub, args.sign_in_args.no_browser ? Browser::DontOpen : Browser::Open);
  const client::HubClient client = make_signed_in_client(hub, std::nullopt);
  const std::string login =
      netrc_login(request_as_user(client, client::Method::Get, "/me", std::nullopt, read_me).login);

  // From the revocation of the old key to the record of the new line, no other vorb changes the
  // saved id, the records or the netrc: each key made has its id saved and its line written.
  std::optional<SecretsLock> lock;
  if (!args.env) {
    lock.emplace();
    // Refused before the old key is revoked and a new one made, so a netrc that cannot take the
    // entry costs nothing.
    check_netrc_word("login", login);
    netrc_check_upsert(host, recorded_netrc_entries());
    revoke_mlflow_keys(hub, client, recorded_mlflow_keys(hub));
  }
  client::Json request = {{"expires_in_days", args.days},
                          {"name", "MLflow on " + host_name()},
                          {"scopes", client::Json::array({"mlflow"})}};
  const KeyAnswer answer =
      request_as_user(client, client::Method::Post, "/tokens", request, read_key_answer);
  const std::string expiry =
      answer.expires_at && !answer.expires_error ? key_expiry_date(*answer.expires_at) : "never";
  // A key the answer does not hand over usably can't be used: it is revoked by its id at once.
  const bool usable = answer.token && !answer.token->empty() && !answer.token_error;
  if (!usable || answer.expires_error) {
    revoke_new_key(hub, client, answer, usable ? answer.token : std::nullopt, expiry);
    if (answer.token_error) throw_answer_error(answer.token_error);
    if (answer.expires_error) throw_answer_error(answer.expires_error);
    throw base::ChainedError("no key in the hub's answer");
  }
  const std::string& key = *answer.token;
  if (!args.env && (answer.id_error || !answer.id)) {
    // Without its id vorb could not revoke the key when it makes the next one.
    revoke_new_key(hub, client, answer, key, expiry);
    if (answer.id_error) throw_answer_error(answer.id_error);
    throw base::ChainedError(
        "the hub's answer gave the new MLflow key no id, which vorb needs to "
        "revoke it when it makes the next one");
  }
  if (!args.env) update_saved(hub, *answer.id);

  if (args.env) {
    // Lines for `eval`: each value one quoted word, printed raw so that it arrives unchanged.
    write_stdout(
        "export MLFLOW_TRACKING_URI=" + shell_quote(require_plain_text(url, "MLflow URL")) +
        "\nexport MLFLOW_TRACKING_TOKEN=" + shell_quote(require_plain_text(key, "key")) + "\n");
    print_dimmed("MLflow key for " + one_line(login) + ", expiring " + one_line(expiry));
    return ExitCode::Success;
  }
  // The line is recorded before it is written, so that a run killed in between leaves a line vorb
  // still knows as its own.
  const NetrcRecord record = netrc_record(host, login, key);
  NetrcUpserted written;
  try {
    record_netrc_entry(record);
    written = netrc_upsert(host, login, key, recorded_netrc_entries());
  } catch (const base::ChainedError&) {
    revoke_new_key(hub, client, answer, key, expiry);
    try {
      forget_netrc_entry(record);
    } catch (const base::ChainedError&) {
      // A record of a line that was never written matches nothing; the first error is the one.
    }
    throw;
  }
  forget_netrc_entries(host, record);
  if (written.tightened_from) {
    char modes[32];
    std::snprintf(modes, sizeof modes, "%04o to %04o",
                  static_cast<unsigned>(*written.tightened_from),
                  static_cast<unsigned>(*written.tightened_from & 0700));
    print_note("changed the mode of " + shown_path(written.path) + " from " + modes +
               ": it holds a key, which no one else may read");
  }
  print_ok("saved an MLflow key for " + one_line(host) + " in " + shown_path(written.path) +
           " (expires " + one_line(expiry) + ")");
  const std::string shown_url = one_line(url);
  write_stdout("\n  Point MLflow at the server:  export MLFLOW_TRACKING_URI=" + shown_url +
               "\n  (or mlflow.set_tracking_uri(\"" + shown_url +
               "\") in your code). In a browser, open " + shown_url + ".\n");
  const auto conflicts = mlflow_env_conflicts();
  if (!conflicts.empty()) {
    write_stdout("\n");
    std::string joined;
    for (const auto& name : conflicts) joined += (joined.empty() ? "" : ", ") + name;
    print_warning("MLflow uses these instead of ~/.netrc; unset or remove them: " + joined);
  }
  return ExitCode::Success;
}

// Removes the netrc entry of the MLflow host when it is a line `mlflow login` recorded writing,
// and then forgets the host's records. Any other entry of the host is the user's: it stays, with a
// note. A record whose line is not found is kept: the file may be one the netrc link does not
// reach just now.
void remove_mlflow_netrc_entry(const ServicesAnswer& services) {
  if (!services.mlflow_host) return;
  const std::string& host = *services.mlflow_host;
  SecretsLock lock;
  const NetrcText netrc = read_netrc();
  const NetrcRecords records = recorded_netrc_entries();
  const bool recorded = std::any_of(records.begin(), records.end(),
                                    [&](const NetrcRecord& r) { return r.host == host; });
  const std::string file = shown_path(netrc.path);
  NetrcRemoval removal = netrc_remove_machine(netrc.text, host, records);
  if (removal.refusal) {
    // Without a line of vorb's for the host there is nothing to take out of it, readable or not.
    if (recorded) {
      print_warning(netrc_refusal_message(*removal.refusal, netrc.path, host) +
                    "; left it as it is");
    }
    return;
  }
  if (removal.users_entry) {
    print_note(file + " has an entry for " + one_line(host) +
               " that vorb has no record of writing; left it as it is");
  }
  if (!removal.text) return;
  // The file is edited again as it stands when written, so that a change made meanwhile stays.
  bool removed = false;
  write_netrc(netrc.path, [&](std::string_view text) -> std::optional<std::string> {
    NetrcRemoval now = netrc_remove_machine(text, host, records);
    removed = now.text && !now.refusal;
    return removed ? now.text : std::nullopt;
  });
  if (!removed) return;
  print_ok("removed the MLflow key for " + one_line(host) + " from " + shown_path(netrc_path()));
  forget_netrc_entries(host);
}

ExitCode mlflow_logout(const HubArgs& args) {
  const base::Url hub = resolve_hub_url(args);
  const ServicesAnswer services = fetch_services(hub);
  // A netrc that can't be read or written does not keep the key from being revoked: its error
  // ends the command afterwards. The keys to revoke are the ones on record when the line goes,
  // so that a key another run makes meanwhile keeps its line and its id.
  std::exception_ptr netrc_error;
  std::vector<std::int64_t> ids;
  {
    SecretsLock lock;
    try {
      remove_mlflow_netrc_entry(services);
    } catch (const base::ChainedError&) {
      netrc_error = std::current_exception();
    }
    ids = recorded_mlflow_keys(hub);
  }
  std::optional<client::HubClient> client;
  try {
    client = make_signed_in_client(hub, std::nullopt);
  } catch (const base::ChainedError&) {
    print_note("not logged in to the hub, so the key wasn't revoked there");
  }
  if (client) revoke_mlflow_keys(hub, *client, ids);
  if (netrc_error) std::rethrow_exception(netrc_error);
  return ExitCode::Success;
}

}  // namespace

ExitCode cmd_mlflow(const MlflowCommand& command) {
  if (const auto* login = std::get_if<MlflowLogin>(&command)) return mlflow_login(login->args);
  return mlflow_logout(std::get<MlflowLogout>(command).args);
}

}  // namespace vorb::cli
