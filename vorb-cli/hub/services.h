#pragma once

// The hub's services answer (GET /services) and the signed-in requests of the registry, MLflow and
// package-index commands.

#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/url.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-client/hub_client.h"

namespace vorb::cli {

// Asks the hub anonymously which services it runs. Throws "asking {hub key} about its services"
// over the HubError, an answer that is not a services answer included.
ServicesAnswer fetch_services(const base::Url& hub);

// Sends one request with a signed-in client and reads its answer with `read` (read_answer); a
// HubError goes through saved_login_rejected, so a refused saved login reads as the advice to run
// `vorb login`.
template <typename Read>
auto request_as_user(const client::HubClient& client, client::Method method, std::string_view path,
                     const std::optional<client::Json>& body, Read&& read)
    -> decltype(read(std::declval<const base::JsonValue&>())) {
  try {
    return client::read_answer(client::hub_json_request(client, method, path, body), read);
  } catch (const client::HubError& e) {
    throw client::saved_login_rejected(e);
  }
}

// The same for a request whose answer is not read (client::hub_request).
void request_as_user(const client::HubClient& client, client::Method method, std::string_view path);

// Only the host of the MLflow `url` itself may name the netrc entry that holds its key: none when
// `host` is that host, else the problem, naming both ("the hub's MLflow host "github.com" is not
// the host of its MLflow URL "https://m.test/""). A `url` that is no URL with a host fits no host.
std::optional<std::string> mlflow_host_mismatch(std::string_view url, std::string_view host);

}  // namespace vorb::cli
