#include <exception>
#include <utility>
#include <variant>

#include "vorb-base/cli_parser.h"
#include "vorb-base/error.h"
#include "vorb-base/process.h"
#include "vorb-cli/build_step.h"
#include "vorb-cli/cli.h"
#include "vorb-cli/dispatch.h"
#include "vorb-cli/terminal.h"

int main(int argc, char** argv) {
  using namespace vorb;
  // The hub token the command line may take from the environment reaches no child: not Quarto
  // (nor the code a page runs there), the browser opener or the container engine.
  base::withhold_from_children({"VORB_TOKEN"});
  auto converted = [&] {
    base::ParseResults matches = base::parse_or_exit(cli::cli_command(), argc, argv);
    return cli::cli_from_matches(std::move(matches));
  }();
  if (auto* error = std::get_if<base::CliError>(&converted)) {
    error->format(cli::cli_command(), "vorb").exit();
  }
  cli::Command command = std::move(std::get<cli::Cli>(converted).command);
  // An interrupted build ends as one, whatever the command made of the interruption.
  try {
    int code = static_cast<int>(cli::run_command(std::move(command)));
    cli::end_if_interrupted();
    return code;
  } catch (const base::ChainedError& e) {
    cli::end_if_interrupted();
    cli::print_error(cli::failure_text(e));
  } catch (const std::exception& e) {
    cli::end_if_interrupted();
    // Errors are meant to arrive as ChainedError; anything else still ends as one error line.
    cli::print_error(e.what());
  }
  return 1;
}
