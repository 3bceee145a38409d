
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
#include "vorb-cli/hub/revocation.h"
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

// The login saved for the hub: the one whose tokens may revoke the keys on record.
std::optional<std::string> saved_login(const base::Url& hub) {
  const Credentials credentials = load_credentials();
  auto entry = credentials.hubs.find(hub_url_key(hub));
  if (entry == credentials.hubs.end()) return std::nullopt;
  return entry->second.login;
}

// The netrc entries vorb recorded writing.
NetrcRecords recorded_netrc_entries() { return load_credentials().netrc_entries; }

// Whether the line `record` describes stands in the netrc now; a netrc that can't be read holds
// none.
bool netrc_holds(const std::string& host, const NetrcRecord& record) {
  try {
    const std::vector<std::string> hosts = netrc_recorded_hosts(read_netrc().text, {record});
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
  } catch (const base::ChainedError&) {
    return false;
  }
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

  // From the choice of the keys the new one replaces to the record of its line, no other vorb of
  // this configuration changes the saved id, the records or the netrc: each key made has its id
  // on record and its line written, and the keys it replaces are revoked only once it is written.
  std::optional<SecretsLock> lock;
  if (!args.env) {
    lock.emplace();
    // Refused before a new key is made, so a netrc that cannot take the entry, or a folder that
    // cannot record it, costs nothing.
    check_netrc_word("login", login);
    netrc_check_upsert(host, recorded_netrc_entries());
    check_credentials_writable();
  }
  const std::string hub_key = hub_url_key(hub);
  const std::optional<std::string> owner = saved_login(hub);
  if (owner) revoke_pending(hub, client, *owner);
  std::vector<std::int64_t> replaced =
      args.env ? std::vector<std::int64_t>() : recorded_mlflow_keys(hub);
  // Printed raw for `eval`: a URL the line could not carry is refused before a key is made.
  if (args.env) require_plain_text(url, "MLflow URL");
  const MadeKey made_key{"MLflow key", "MLflow on " + host_name()};
  client::Json request = {{"expires_in_days", args.days},
                          {"name", made_key.name},
                          {"scopes", client::Json::array({"mlflow"})}};
  const KeyAnswer answer =
      request_new_key(client, "/tokens", request, key_maybe_made(hub, made_key), read_key_answer);
  const std::string expiry =
      answer.expires_at && !answer.expires_error ? key_expiry_date(*answer.expires_at) : "never";
  // A key the answer does not hand over usably can't be used: it is revoked by its id at once.
  const bool usable = answer.token && !answer.token->empty() && !answer.token_error;
  if (!usable || answer.expires_error) {
    revoke_new_key(hub, client, answer, usable ? answer.token : std::nullopt, expiry, made_key);
    if (answer.token_error) throw_answer_error(answer.token_error);
    if (answer.expires_error) throw_answer_error(answer.expires_error);
    throw base::ChainedError("no key in the hub's answer");
  }
  const std::string& key = *answer.token;
  if (!args.env && (answer.id_error || !answer.id)) {
    // Without its id vorb could not revoke the key when it makes the next one.
    revoke_new_key(hub, client, answer, key, expiry, made_key);
    if (answer.id_error) throw_answer_error(answer.id_error);
    throw base::ChainedError(
        "the hub's answer gave the new MLflow key no id, which vorb needs to "
        "revoke it when it makes the next one");
  }
  if (args.env) {
    // A key the line could not carry unchanged is of no use: it is revoked again.
    try {
      require_plain_text(key, "key");
    } catch (const base::ChainedError&) {
      revoke_new_key(hub, client, answer, std::nullopt, expiry, made_key);
      throw;
    }
    // Lines for `eval`: each value one quoted word, printed raw so that it arrives unchanged.
    write_stdout("export MLFLOW_TRACKING_URI=" + shell_quote(url) +
                 "\nexport MLFLOW_TRACKING_TOKEN=" + shell_quote(key) + "\n");
    print_dimmed("MLflow key for " + one_line(login) + ", expiring " + one_line(expiry));
    return ExitCode::Success;
  }
  // The key and its line are on record before the line is written, so that a run killed in
  // between leaves neither a key nor a line that vorb forgets. The keys it replaces stay in use
  // until it is written: a failure leaves the netrc's key working.
  std::erase(replaced, *answer.id);
  const PendingRevocation made{hub_key, owner.value_or(login), PendingRevocation::Kind::MlflowKey,
                               *answer.id, std::nullopt};
  const NetrcRecord record = netrc_record(host, login, key);
  NetrcUpserted written;
  // Once its line stands in the netrc the new key is the saved one, and the keys it replaced are
  // on record until the hub revokes them.
  const auto put_in_use = [&] {
    edit_credentials([&](Credentials& credentials) {
      std::erase(credentials.pending, made);
      if (auto entry = credentials.hubs.find(hub_key); entry != credentials.hubs.end())
        entry->second.mlflow_key_id = *answer.id;
      retire_mlflow_keys(credentials, hub_key, made.login, replaced);
    });
    forget_netrc_entries(host, record);
    revoke_retired_keys(hub, client, made.login, replaced);
  };
  bool on_record = false;
  try {
    edit_credentials([&](Credentials& credentials) { add_pending(credentials, made); });
    on_record = true;
    record_netrc_entry(record);
    written = netrc_upsert(host, login, key, recorded_netrc_entries());
  } catch (const base::ChainedError&) {
    // A write can fail after the new line took the file's place (another program's version set
    // aside as "-kept"): then the new key is the one readers find, and it stays.
    if (on_record && netrc_holds(host, record)) {
      put_in_use();
      throw;
    }
    revoke_new_key(hub, client, answer, key, expiry, made_key,
                   on_record ? std::optional(made) : std::nullopt);
    try {
      forget_netrc_entry(record);
    } catch (const base::ChainedError&) {
      // A record of a line that was never written matches nothing; the first error is the one.
    }
    throw;
  }
  put_in_use();
  if (written.tightened_from)
    print_mode_tightened(written.path, *written.tightened_from, holds_secret("a key"));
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
// reach just now. Returns whether it took a line out.
bool remove_mlflow_netrc_entry(const ServicesAnswer& services) {
  if (!services.mlflow_host) return false;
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
    return false;
  }
  if (removal.users_entry) {
    print_note(file + " has an entry for " + one_line(host) +
               " that vorb has no record of writing; left it as it is");
  }
  if (!removal.text) return false;
  // The file is edited again as it stands when written, so that a change made meanwhile stays.
  bool removed = false;
  const base::SecretRewrite rewrite =
      write_netrc(netrc.path, [&](std::string_view text) -> std::optional<std::string> {
        NetrcRemoval now = netrc_remove_machine(text, host, records);
        removed = now.text && !now.refusal;
        return removed ? now.text : std::nullopt;
      });
  if (!removed) return false;
  if (rewrite.tightened_from)
    print_mode_tightened(netrc.path, *rewrite.tightened_from, holds_secret("a key"));
  print_ok("removed the MLflow key for " + one_line(host) + " from " + shown_path(netrc_path()));
  forget_netrc_entries(host);
  return true;
}

// Whether the netrc holds the line vorb recorded writing for the MLflow host; a netrc that can't be
// read holds none.
bool netrc_has_own_line(const ServicesAnswer& services) {
  if (!services.mlflow_host) return false;
  try {
    const std::vector<std::string> hosts =
        netrc_recorded_hosts(read_netrc().text, recorded_netrc_entries());
    return std::find(hosts.begin(), hosts.end(), *services.mlflow_host) != hosts.end();
  } catch (const base::ChainedError&) {
    return false;
  }
}

ExitCode mlflow_logout(const HubArgs& args) {
  const base::Url hub = resolve_hub_url(args);
  const std::string hub_key = hub_url_key(hub);
  const ServicesAnswer services = fetch_services(hub);
  // A line of vorb's that could not be taken out would keep a key that no longer works: a netrc
  // that can't be replaced stops the command before anything is revoked.
  if (netrc_has_own_line(services)) netrc_check_writable();
  std::optional<client::HubClient> client;
  try {
    client = make_signed_in_client(hub, std::nullopt);
  } catch (const base::ChainedError&) {
  }
  const std::optional<std::string> owner = client ? saved_login(hub) : std::nullopt;
  if (owner) revoke_pending(hub, *client, *owner);
  // A netrc that can't be read or written does not keep the key from being revoked: its error
  // ends the command afterwards. The keys to revoke are the ones on record when the line goes,
  // so that a key another run makes meanwhile keeps its line and its id; they go on record as out
  // of use until the hub confirms their revocation. Signed out, the keys of the hub's earlier
  // logins wait on record for their login's next sign-in.
  std::exception_ptr netrc_error;
  bool removed = false;
  std::vector<std::int64_t> ids;
  std::vector<std::string> waiting;  // the logins whose keys wait for their next sign-in
  {
    SecretsLock lock;
    try {
      removed = remove_mlflow_netrc_entry(services);
    } catch (const base::ChainedError&) {
      netrc_error = std::current_exception();
    }
    if (owner) {
      ids = recorded_mlflow_keys(hub);
      if (!ids.empty()) {
        edit_credentials([&](Credentials& credentials) {
          retire_mlflow_keys(credentials, hub_key, *owner, ids);
        });
      }
    } else if (const Credentials now = load_credentials();
               std::any_of(now.signed_out_keys.begin(), now.signed_out_keys.end(),
                           [&](const SignedOutKey& kept) { return kept.hub == hub_key; })) {
      edit_credentials([&](Credentials& credentials) {
        for (const SignedOutKey& kept : credentials.signed_out_keys) {
          if (kept.hub != hub_key) continue;
          add_pending(credentials, {hub_key, kept.login, PendingRevocation::Kind::MlflowKey,
                                    kept.id, std::nullopt});
          if (std::find(waiting.begin(), waiting.end(), kept.login) == waiting.end())
            waiting.push_back(kept.login);
        }
        std::erase_if(credentials.signed_out_keys,
                      [&](const SignedOutKey& kept) { return kept.hub == hub_key; });
      });
    }
  }
  if (!owner) {
    // Keys already waiting on record wait for their login as well.
    for (const PendingRevocation& pending : load_credentials().pending) {
      if (pending.hub == hub_key && !pending.token &&
          std::find(waiting.begin(), waiting.end(), pending.login) == waiting.end())
        waiting.push_back(pending.login);
    }
  }
  std::size_t revoked = 0;
  if (owner) {
    revoked = revoke_retired_keys(hub, *client, *owner, ids);
  } else if (!waiting.empty()) {
    std::string note = "not logged in to the hub, so the key wasn't revoked there";
    for (const std::string& login : waiting) {
      note += "; vorb keeps it on record and revokes it when " + one_line(login) +
              " next signs in with `vorb login --hub " + hub_key + "`";
    }
    print_note(note);
  } else if (removed) {
    // The line's key has no id on record here: only the hub's page can revoke it.
    print_note("not logged in to the hub, so the key wasn't revoked there; see " +
               tokens_page(hub) + ", and revoke it there");
  } else {
    print_note("not logged in to " + hub_key + "; vorb has no MLflow key of this configuration " +
               "to revoke");
  }
  if (netrc_error) {
    if (revoked > 0 && services.mlflow_host) {
      print_warning("the MLflow key was revoked on " + hub_key + ", but its line for " +
                    one_line(*services.mlflow_host) + " stays in " + shown_path(netrc_path()) +
                    "; run `vorb mlflow logout` again once the file can be written, or take the "
                    "line out yourself");
    }
    std::rethrow_exception(netrc_error);
  }
  return ExitCode::Success;
}

}  // namespace

ExitCode cmd_mlflow(const MlflowCommand& command) {
  if (const auto* login = std::get_if<MlflowLogin>(&command)) return mlflow_login(login->args);
  return mlflow_logout(std::get<MlflowLogout>(command).args);
}

}  // namespace vorb::cli
