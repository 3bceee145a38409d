#include "vorb-cli/dispatch.h"

#include <array>

namespace vorb::cli {
namespace {

using Case = ExitCode (*)(const Command&);

template <size_t I, auto Body>
ExitCode run(const Command& command) {
  const auto& payload = std::get<I>(command);
  if constexpr (requires { payload.args; }) {
    return Body(payload.args);
  } else if constexpr (requires { payload.command; }) {
    return Body(payload.command);
  } else {
    return Body(payload);
  }
}

// One case per variant of `Command`, in its declaration order.
constexpr std::array<Case, std::variant_size_v<Command>> kCases{
    run<0, cmd_init>,    run<1, cmd_preview>,         run<2, cmd_build>,
    run<3, cmd_check>,   run<4, cmd_publish>,         run<5, cmd_doctor>,
    run<6, cmd_login>,   run<7, cmd_logout>,          run<8, cmd_whoami>,
    run<9, cmd_pypi>,    run<10, cmd_registry>,       run<11, cmd_mlflow>,
    run<12, cmd_self>,   run<13, cmd_sync_extension>, run<14, cmd_filter>,
    run<15, cmd_schema>,
};

}  // namespace

ExitCode run_command(Command command) { return kCases[command.index()](command); }

}  // namespace vorb::cli
