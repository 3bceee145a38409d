/*
 * Routes a parsed Command to its cmd_* body by visiting the variant with one lambda per
 * alternative.
 */
#include "vorb-cli/dispatch.h"

namespace vorb::cli {
namespace {

// Inherits each lambda's operator() so std::visit picks the overload matching the alternative's
// type; an alternative with no matching lambda makes the visit fail to compile.
template <typename... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

}  // namespace

// Most cases pass on only the payload's args or command member; SyncExtension, Filter and Schema
// hand over the whole alternative, because their bodies take it as their argument.
ExitCode run_command(Command command) {
  // One case per variant of `Command`; each hands its payload to the command's body.
  return std::visit(Overloaded{
                        [](const Init& c) { return cmd_init(c.args); },
                        [](const Preview& c) { return cmd_preview(c.args); },
                        [](const Build& c) { return cmd_build(c.args); },
                        [](const Check& c) { return cmd_check(c.args); },
                        [](const Publish& c) { return cmd_publish(c.args); },
                        [](const Doctor& c) { return cmd_doctor(c.args); },
                        [](const Login& c) { return cmd_login(c.args); },
                        [](const Logout& c) { return cmd_logout(c.args); },
                        [](const Whoami& c) { return cmd_whoami(c.args); },
                        [](const Pypi& c) { return cmd_pypi(c.command); },
                        [](const Registry& c) { return cmd_registry(c.command); },
                        [](const Mlflow& c) { return cmd_mlflow(c.command); },
                        [](const SelfCmd& c) { return cmd_self(c.command); },
                        [](const SyncExtension& c) { return cmd_sync_extension(c); },
                        [](const Filter& c) { return cmd_filter(c); },
                        [](const Schema& c) { return cmd_schema(c); },
                    },
                    command);
}

}  // namespace vorb::cli
