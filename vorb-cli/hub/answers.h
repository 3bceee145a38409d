#pragma once

#include <string>
#include <string_view>

#include "vorb-client/hub_client.h"

namespace vorb::cli {

// The member `name` of `value` when `value` is an object that has it, else null.
const client::Json* json_member(const client::Json& value, std::string_view name);

// `text` unchanged when it holds no control character and no byte that is not UTF-8; else throws
// "the {what} in the hub's answer is malformed (it holds a control character)". For values that
// are printed raw for scripts and shells, where escaping would change them.
const std::string& require_plain_text(const std::string& text, std::string_view what);

// The login of a GET /me answer: the `login` text of its `user` object, else "?".
std::string me_login(const client::Json& me);

}  // namespace vorb::cli
