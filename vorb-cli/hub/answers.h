#pragma once

// The hub's answers as the account, package-index, registry and MLflow commands read them. Each
// reader takes the parsed answer (client::hub_json_request) and refuses one that is not the JSON
// the command reads, with base::JsonError naming the problem and its position, as every record of
// the program is read: the answer must be an object (an array of its members is refused too), a
// member the command reads must have its kind, and one given twice is refused; members the command
// does not read are skipped. A member that is absent or JSON null reads as not given, which is the
// only case where a command falls back to its default ("?", "never", "-").

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/strict_json.h"
#include "vorb-cli/hub/pypi.h"

namespace vorb::cli {

// GET /me.
struct MeAnswer {
  bool has_user = false;             // `user` is an object
  std::optional<std::string> login;  // user.login
  bool is_admin = false;             // user.is_admin, a boolean
  std::optional<std::int64_t> token_id;
};
MeAnswer read_me(const base::JsonValue& answer);

// The login of a GET /me answer: its `login` text, else "?".
std::string me_login(const MeAnswer& me);

// POST /cli/logins, the start of a sign-in.
struct SignInStart {
  std::optional<std::string> user_code;
  std::optional<std::string> verification_url;
  // How long the code stays valid: a non-negative whole number of seconds (capped at the i64
  // range); a number of another form, or none, gives 600.
  std::int64_t expires_in = 600;
};
SignInStart read_sign_in_start(const base::JsonValue& answer);

// POST /tokens: a new key.
// The key is read even when its id is not an integer, so that the caller can still revoke it:
// `id_error` then holds the reader's error for `id`, to be thrown once that is done.
// The errors of `token`, `id` and `expires_at` are kept rather than thrown: the key exists on the
// hub once the answer arrives, and a usable id is needed to revoke it whatever else is wrong.
struct KeyAnswer {
  std::optional<std::string> token;
  std::optional<std::int64_t> id;
  std::optional<std::string> expires_at;
  std::exception_ptr token_error;
  std::exception_ptr id_error;
  std::exception_ptr expires_error;
};
KeyAnswer read_key_answer(const base::JsonValue& answer);

// GET /pypi/packages.
struct PackageList {
  std::string index_url;  // empty when not given
  // In the order of the answer; each text as the hub sent it (not yet escaped for the terminal).
  std::vector<PackageRow> packages;
};
PackageList read_package_list(const base::JsonValue& answer);

// GET /services.
struct ServicesAnswer {
  bool has_registry = false;  // `registry` is an object
  std::optional<std::string> registry_host;
  std::optional<std::string> mlflow_url;
  std::optional<std::string> mlflow_host;
};
ServicesAnswer read_services(const base::JsonValue& answer);

// POST /registry/credentials.
struct RegistryCredentials {
  std::optional<std::string> registry;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::vector<std::string> pull;
  std::vector<std::string> push;
};
RegistryCredentials read_registry_credentials(const base::JsonValue& answer);

// "pull: {}; push: {}", each list joined by ", ".
std::string registry_access_text(const RegistryCredentials& credentials);

// The text of a member the command cannot do without; throws `missing` when it was not given.
const std::string& required_text(const std::optional<std::string>& text, const char* missing);

// `text` unchanged when it holds no control or format character and no byte that is not UTF-8;
// else throws "the {what} in the hub's answer is malformed (it holds a control or format
// character)". For values that are printed raw for scripts and shells, where escaping would change
// them.
const std::string& require_plain_text(const std::string& text, std::string_view what);

}  // namespace vorb::cli
