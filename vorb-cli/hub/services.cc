#include "vorb-cli/hub/services.h"

#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/answers.h"

namespace vorb::cli {

client::Json fetch_services(const base::Url& hub) {
  client::HubClient anonymous = client::build_hub_client(hub, "");
  try {
    return client::hub_json_request(anonymous, client::Method::Get, "/services");
  } catch (const client::HubError& e) {
    throw client::hub_error_context(e, "asking " + hub_url_key(hub) + " about its services");
  }
}

client::Json request_as_user(const client::HubClient& client, client::Method method,
                             std::string_view path, const std::optional<client::Json>& body) {
  try {
    return client::hub_json_request(client, method, path, body);
  } catch (const client::HubError& e) {
    throw saved_login_rejected(e);
  }
}

std::optional<std::string> service_text(const client::Json& services, std::string_view section,
                                        std::string_view name) {
  const client::Json* part = json_member(services, section);
  const client::Json* text = part != nullptr ? json_member(*part, name) : nullptr;
  if (text == nullptr || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

std::string join_string_list(const client::Json& value, std::string_view name) {
  const client::Json* list = json_member(value, name);
  std::string out;
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& element : *list) {
    if (!element.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += element.get<std::string>();
  }
  return out;
}

}  // namespace vorb::cli
