#include <sstream>

#include "vorb-base/error.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/pypi.h"
#include "vorb-cli/hub/services.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

std::string text_or(const client::Json& value, std::string_view name, std::string fallback) {
  const client::Json* member = json_member(value, name);
  return member != nullptr && member->is_string() ? one_line(member->get_ref<const std::string&>())
                                                  : fallback;
}

ExitCode pypi_key(const KeyArgs& args) {
  const base::Url hub = resolve_hub_url(args.hub_args);
  const KeyScope key = key_scope(args);
  client::Json request = {{"expires_in_days", args.days},
                          {"name", key.name},
                          {"scopes", client::Json::array({key.scope})}};
  client::Json answer = request_as_user(make_signed_in_client(hub, std::nullopt),
                                        client::Method::Post, "/tokens", request);
  const client::Json* token = json_member(answer, "token");
  if (token == nullptr || !token->is_string()) {
    throw base::ChainedError("no key in the hub's answer");
  }
  // Printed raw with --raw and copied into settings otherwise: escaping would change the key.
  const std::string secret = require_plain_text(token->get<std::string>(), "key");
  if (args.raw) {
    write_stdout(secret + "\n");
    return ExitCode::Success;
  }
  const client::Json* expires = json_member(answer, "expires_at");
  const std::string expiry = expires != nullptr && expires->is_string()
                                 ? key_expiry_date(expires->get<std::string>())
                                 : "never";
  print_ok("created a `" + key.scope + "` key, expiring " + one_line(expiry) + " (it is shown only now)");
  std::ostringstream out;
  out << "\n  " << secret << "\n\n";
  print_pypi_setup(hub, secret, key.scope != "pypi:read", out);
  write_stdout(out.str());
  return ExitCode::Success;
}

ExitCode pypi_packages(const HubArgs& args) {
  const base::Url hub = resolve_hub_url(args);
  client::Json answer = request_as_user(make_signed_in_client(hub, std::nullopt),
                                        client::Method::Get, "/pypi/packages");
  const client::Json* packages = json_member(answer, "packages");
  if (packages == nullptr || !packages->is_array() || packages->empty()) {
    print_note("no packages you can install yet");
    return ExitCode::Success;
  }
  std::vector<PackageRow> rows;
  for (const client::Json& package : *packages) {
    PackageRow row;
    if (const client::Json* name = json_member(package, "name"); name && name->is_string()) {
      row.name = one_line(name->get_ref<const std::string&>());
    }
    row.latest_version = text_or(package, "latest_version", "-");
    row.read_tier = text_or(package, "read_tier", "?");
    row.owners = one_line(join_string_list(package, "owners"));
    rows.push_back(std::move(row));
  }
  write_stdout("Index: " + text_or(answer, "index_url", "") + "\n" + format_package_table(rows));
  return ExitCode::Success;
}

}  // namespace

ExitCode cmd_pypi(const PypiCommand& command) {
  if (const auto* key = std::get_if<PypiKey>(&command)) return pypi_key(key->args);
  if (const auto* list = std::get_if<PypiPackages>(&command)) return pypi_packages(list->args);
  std::ostringstream out;
  print_pypi_setup(resolve_hub_url(std::get<PypiSetup>(command).args), "<key>", true, out);
  write_stdout(out.str());
  return ExitCode::Success;
}

}  // namespace vorb::cli
