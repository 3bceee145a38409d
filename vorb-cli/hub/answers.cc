#include "vorb-cli/hub/answers.h"

namespace vorb::cli {

const client::Json* json_member(const client::Json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

std::string me_login(const client::Json& me) {
  const client::Json* user = json_member(me, "user");
  const client::Json* login = user != nullptr ? json_member(*user, "login") : nullptr;
  return login != nullptr && login->is_string() ? login->get<std::string>() : "?";
}

}  // namespace vorb::cli
