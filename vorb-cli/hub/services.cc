/*
 * Talks to the hub for the service commands. fetch_services asks /services through a client built
 * with an empty token. request_as_user sends a signed-in request whose answer is not read and
 * passes any HubError through saved_login_rejected. mlflow_host_mismatch checks the MLflow host
 * the hub names against the host of its MLflow URL.
 */
#include "vorb-cli/hub/services.h"

#include "vorb-base/strict_json.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

ServicesAnswer fetch_services(const base::Url& hub) {
  client::HubClient anonymous = client::build_hub_client(hub, "");
  try {
    return client::read_answer(
        client::hub_json_request(anonymous, client::Method::Get, "/services"), read_services);
  } catch (const client::HubError& e) {
    // Adds context naming the hub key to the HubError.
    throw client::hub_error_context(e, "asking " + hub_url_key(hub) + " about its services");
  }
}

void request_as_user(const client::HubClient& client, client::Method method,
                     std::string_view path) {
  try {
    client::hub_request(client, method, path);
  } catch (const client::HubError& e) {
    throw client::saved_login_rejected(e);
  }
}

std::optional<std::string> mlflow_host_mismatch(std::string_view url, std::string_view host) {
  std::optional<std::string> url_host;
  try {
    url_host = base::Url::parse(url).host();
  } catch (const base::UrlError&) {
  }
  // A URL that fails to parse, or has no host, leaves nothing to match and produces the mismatch
  // message. Hosts are compared as exact text.
  if (url_host && !url_host->empty() && *url_host == host) return std::nullopt;
  return "the hub's MLflow host " + one_line(base::debug_quote(host)) +
         " is not the host of its MLflow URL " + one_line(base::debug_quote(url));
}

}  // namespace vorb::cli
