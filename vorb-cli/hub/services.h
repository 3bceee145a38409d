#pragma once

// The hub's services answer (GET /services) and the bits of it that the registry and MLflow
// commands read.

#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/url.h"
#include "vorb-client/hub_client.h"

namespace vorb::cli {

// Asks the hub anonymously which services it runs and returns the answer as it came. Throws
// "asking {hub key} about its services" over the HubError.
client::Json fetch_services(const base::Url& hub);

// Sends one request with a signed-in client; a HubError goes through saved_login_rejected, so a
// refused saved login reads as the advice to run `vorb login`.
client::Json request_as_user(const client::HubClient& client, client::Method method,
                             std::string_view path,
                             const std::optional<client::Json>& body = std::nullopt);

// The text member `name` of `value`'s object member `section`, or none.
std::optional<std::string> service_text(const client::Json& services, std::string_view section,
                                        std::string_view name);

// The texts among the elements of `value`'s array member `name`, joined by ", "; the empty text
// when it is not an array (or `value` not an object).
std::string join_string_list(const client::Json& value, std::string_view name);

}  // namespace vorb::cli
