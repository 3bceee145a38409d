
/*
 * Serves the registry subcommands against the hub's container registry. registry_login checks that
 * the hub offers a registry, makes sure a login exists, and asks the hub for registry credentials,
 * rotated on request. It then either logs the detected docker or podman engine in with them or
 * prints them. registry_logout logs the engine out of the registry host and, with --delete, has
 * the hub delete the user's registry account. cmd_registry dispatches on which alternative the
 * command variant holds.
 */
#include "vorb-base/error.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-cli/hub/container_engine.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/revocation.h"
#include "vorb-cli/hub/services.h"
#include "vorb-cli/hub/signin.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

ExitCode registry_login(const RegistryLoginArgs& args) {
  const base::Url hub = resolve_hub_url(args.sign_in_args.hub_args);
  if (!fetch_services(hub).has_registry) {
    throw base::ChainedError(hub_url_key(hub) + " has no container registry set up");
  }
  ensure_login(hub, args.sign_in_args.no_browser ? Browser::DontOpen : Browser::Open);
  // The long text is what the user is told when the request fails, since the hub may already have
  // made credentials by then.
  const RegistryCredentials answer = request_new_key(
      make_signed_in_client(hub, std::nullopt), "/registry/credentials",
      client::Json{{"rotate", args.rotate}},
      "the hub may have made new registry credentials before the request failed; run `vorb "
      "registry login` again for ones that work, or `vorb registry logout --delete` to delete "
      "them",
      read_registry_credentials);
  // Each field missing from the answer fails with its message before anything is printed or handed
  // to an engine.
  const std::string& registry = required_text(answer.registry, "no registry in the answer");
  const std::string& username = required_text(answer.username, "no username in the answer");
  const std::string& password = required_text(answer.password, "no secret in the answer");
  const std::string access = registry_access_text(answer);

  const auto engine = detect_container_engine(args.engine);
  // With no engine found, or with --print, the credentials go to stdout; the note appears only
  // when a missing engine is the reason.
  if (!engine || args.print) {
    if (!args.print) print_note("neither docker nor podman is installed; here are the credentials");
    write_stdout(registry_credentials_text(registry, username, password, access));
    return ExitCode::Success;
  }
  engine_login(*engine, registry, username, password);
  print_ok(std::string(value_name(*engine)) + " is logged in to " + one_line(registry) + " as " +
           one_line(username) + " (" + one_line(access) + ")");
  return ExitCode::Success;
}

ExitCode registry_logout(const RegistryLogoutArgs& args) {
  const base::Url hub = resolve_hub_url(args.hub_args);
  const auto host = fetch_services(hub).registry_host;
  if (!host) throw base::ChainedError("the hub has no container registry set up");
  if (const auto engine = detect_container_engine(args.engine)) {
    // A failed engine logout only warns, so the --delete step still runs.
    if (!engine_logout(*engine, *host)) {
      print_warning(std::string(value_name(*engine)) + " logout failed");
    }
  }
  if (args.delete_) {
    request_as_user(make_signed_in_client(hub, std::nullopt), client::Method::Delete,
                    "/registry/credentials");
    print_ok("deleted your registry account; every machine is logged out");
  }
  return ExitCode::Success;
}

}  // namespace

ExitCode cmd_registry(const RegistryCommand& command) {
  if (const auto* login = std::get_if<RegistryLogin>(&command)) return registry_login(login->args);
  return registry_logout(std::get<RegistryLogout>(command).args);
}

}  // namespace vorb::cli
