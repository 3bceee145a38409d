/*
 * Serves the pypi subcommands against the hub. pypi_key asks the hub for a new key of the scope
 * key_scope derives from the arguments, then prints it raw or together with setup text.
 * pypi_packages lists the packages the signed-in user can install, with the index URL. The
 * remaining branch prints the same setup text with a placeholder where the key goes. cmd_pypi
 * picks the branch by which alternative the command variant holds.
 */
#include <sstream>

#include "vorb-base/error.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/pypi.h"
#include "vorb-cli/hub/revocation.h"
#include "vorb-cli/hub/services.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

ExitCode pypi_key(const KeyArgs& args) {
  const base::Url hub = resolve_hub_url(args.hub_args);
  const KeyScope key = key_scope(args);
  client::Json request = {{"expires_in_days", args.days},
                          {"name", key.name},
                          {"scopes", client::Json::array({key.scope})}};
  const client::HubClient client = make_signed_in_client(hub, std::nullopt);
  const MadeKey made{"PyPI key", key.name};
  const KeyAnswer answer =
      request_new_key(client, "/tokens", request, key_maybe_made(hub, made), read_key_answer);
  // An answer without an expiry date is shown as a key that never expires.
  const std::string expiry = answer.expires_at ? key_expiry_date(*answer.expires_at) : "never";
  // Printed raw with --raw and copied into settings otherwise: escaping would change the key. A key
  // that can't be shown as it is is of no use: it is revoked again.
  std::string secret;
  try {
    secret = require_plain_text(required_text(answer.token, "no key in the hub's answer"), "key");
  } catch (const base::ChainedError&) {
    // Revoked with no token passed along, since the key in the answer could not be shown as it is;
    // the original error then propagates unchanged.
    revoke_new_key(hub, client, answer, std::nullopt, expiry, made);
    throw;
  }
  if (args.raw) {
    write_stdout(secret + "\n");
    return ExitCode::Success;
  }
  print_ok("created a `" + key.scope + "` key, expiring " + one_line(expiry) +
           " (it is shown only now)");
  std::ostringstream out;
  out << "\n  " << secret << "\n\n";
  // The flag is true for every scope other than pypi:read, so a read-only key gets different setup
  // text.
  print_pypi_setup(hub, secret, key.scope != "pypi:read", out);
  write_stdout(out.str());
  return ExitCode::Success;
}

ExitCode pypi_packages(const HubArgs& args) {
  const base::Url hub = resolve_hub_url(args);
  const PackageList list =
      request_as_user(make_signed_in_client(hub, std::nullopt), client::Method::Get,
                      "/pypi/packages", std::nullopt, read_package_list);
  if (list.packages.empty()) {
    print_note("no packages you can install yet");
    return ExitCode::Success;
  }
  write_stdout("Index: " + one_line(list.index_url) + "\n" + format_package_table(list.packages));
  return ExitCode::Success;
}

}  // namespace

ExitCode cmd_pypi(const PypiCommand& command) {
  if (const auto* key = std::get_if<PypiKey>(&command)) return pypi_key(key->args);
  if (const auto* list = std::get_if<PypiPackages>(&command)) return pypi_packages(list->args);
  std::ostringstream out;
  // Setup with no real key: "<key>" stands where the secret goes, and the flag is set as for a
  // non-read key.
  print_pypi_setup(resolve_hub_url(std::get<PypiSetup>(command).args), "<key>", true, out);
  write_stdout(out.str());
  return ExitCode::Success;
}

}  // namespace vorb::cli
