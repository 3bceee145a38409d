#pragma once

#include <string>
#include <string_view>

#include "vorb-client/hub_client.h"

namespace vorb::cli {

// The member `name` of `value` when `value` is an object that has it, else null.
const client::Json* json_member(const client::Json& value, std::string_view name);

// The login of a GET /me answer: the `login` text of its `user` object, else "?".
std::string me_login(const client::Json& me);

}  // namespace vorb::cli
