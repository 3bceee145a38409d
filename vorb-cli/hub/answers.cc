#include "vorb-cli/hub/answers.h"

#include "vorb-base/error.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

const client::Json* json_member(const client::Json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

const std::string& require_plain_text(const std::string& text, std::string_view what) {
  if (has_control(text)) {
    throw base::ChainedError("the " + std::string(what) +
                             " in the hub's answer is malformed (it holds a control character)");
  }
  return text;
}

std::string me_login(const client::Json& me) {
  const client::Json* user = json_member(me, "user");
  const client::Json* login = user != nullptr ? json_member(*user, "login") : nullptr;
  return login != nullptr && login->is_string() ? login->get<std::string>() : "?";
}

}  // namespace vorb::cli
