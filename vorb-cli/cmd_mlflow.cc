
#include "vorb-base/error.h"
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

// Revokes the MLflow key saved for the hub (a 404 means it is gone already; other failures only
// warn) and clears the saved id. Nothing happens without a saved id.
void revoke_previous_mlflow_key(const base::Url& hub, const client::HubClient& client) {
  Credentials credentials = load_credentials();
  auto entry = credentials.hubs.find(hub_url_key(hub));
  if (entry == credentials.hubs.end() || !entry->second.mlflow_key_id) return;
  const std::int64_t id = *entry->second.mlflow_key_id;
  try {
    client::hub_json_request(client, client::Method::Delete, "/tokens/" + std::to_string(id));
  } catch (const client::HubError& e) {
    if (!(e.kind() == client::HubError::Kind::Status && e.status_code() == 404)) {
      print_warning("couldn't revoke the previous MLflow key: " + e.message());
    }
  }
  update_saved(hub, std::nullopt);
}

std::string expiry_of(const client::Json& answer) {
  const client::Json* expires = json_member(answer, "expires_at");
  return expires != nullptr && expires->is_string() ? key_expiry_date(expires->get<std::string>())
                                                    : "never";
}

ExitCode mlflow_login(const MlflowLoginArgs& args) {
  const base::Url hub = resolve_hub_url(args.sign_in_args.hub_args);
  const client::Json services = fetch_services(hub);
  const auto url = service_text(services, "mlflow", "url");
  if (!url) throw base::ChainedError(hub_url_key(hub) + " has no MLflow set up");
  const auto host = service_text(services, "mlflow", "host");
  if (!host) throw base::ChainedError("no MLflow host in the hub's answer");

  ensure_login(hub, args.sign_in_args.no_browser ? Browser::DontOpen : Browser::Open);
  const client::HubClient client = make_signed_in_client(hub, std::nullopt);
  const client::Json me = request_as_user(client, client::Method::Get, "/me");
  const client::Json* user = json_member(me, "user");
  const client::Json* login_value = user != nullptr ? json_member(*user, "login") : nullptr;
  const std::string login =
      login_value != nullptr && login_value->is_string() ? login_value->get<std::string>() : "vorb";

  if (!args.env) {
    // Refused before the old key is revoked and a new one made, so a netrc that cannot take the
    // entry costs nothing.
    check_netrc_word("host", *host);
    check_netrc_word("login", login);
    revoke_previous_mlflow_key(hub, client);
  }
  client::Json request = {{"expires_in_days", args.days},
                          {"name", "MLflow on " + host_name()},
                          {"scopes", client::Json::array({"mlflow"})}};
  const client::Json answer = request_as_user(client, client::Method::Post, "/tokens", request);
  const client::Json* token = json_member(answer, "token");
  if (token == nullptr || !token->is_string()) {
    throw base::ChainedError("no key in the hub's answer");
  }
  const std::string key = token->get<std::string>();
  if (!args.env) {
    const client::Json* id = json_member(answer, "id");
    if (id != nullptr && id->is_number_integer() &&
        (id->is_number_unsigned() ? id->get<std::uint64_t>() <= INT64_MAX : true)) {
      update_saved(hub, id->get<std::int64_t>());
    }
  }
  const std::string expiry = expiry_of(answer);

  if (args.env) {
    // Lines for `eval`: each value one quoted word, printed raw so that it arrives unchanged.
    write_stdout(
        "export MLFLOW_TRACKING_URI=" + shell_quote(require_plain_text(*url, "MLflow URL")) +
        "\nexport MLFLOW_TRACKING_TOKEN=" + shell_quote(require_plain_text(key, "key")) + "\n");
    print_dimmed("MLflow key for " + one_line(login) + ", expiring " + one_line(expiry));
    return ExitCode::Success;
  }
  const auto path = netrc_upsert(*host, login, key);
  print_ok("saved an MLflow key for " + *host + " in " + shown_path(path) + " (expires " +
           one_line(expiry) + ")");
  const std::string shown_url = one_line(*url);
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

ExitCode mlflow_logout(const HubArgs& args) {
  const base::Url hub = resolve_hub_url(args);
  const client::Json services = fetch_services(hub);
  if (const auto host = service_text(services, "mlflow", "host")) {
    NetrcText netrc = read_netrc();
    NetrcRemoval removal = netrc_remove_machine(netrc.text, *host);
    if (removal.found) {
      write_netrc(netrc.path, removal.text);
      print_ok("removed the MLflow key for " + *host + " from " + shown_path(netrc_path()));
    }
  }
  std::optional<client::HubClient> client;
  try {
    client = make_signed_in_client(hub, std::nullopt);
  } catch (const base::ChainedError&) {
    print_note("not logged in to the hub, so the key wasn't revoked there");
    return ExitCode::Success;
  }
  revoke_previous_mlflow_key(hub, *client);
  return ExitCode::Success;
}

}  // namespace

ExitCode cmd_mlflow(const MlflowCommand& command) {
  if (const auto* login = std::get_if<MlflowLogin>(&command)) return mlflow_login(login->args);
  return mlflow_logout(std::get<MlflowLogout>(command).args);
}

}  // namespace vorb::cli
