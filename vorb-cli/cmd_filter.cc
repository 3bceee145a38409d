#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>
#include <string>
#include <string_view>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/cli.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/terminal.h"
#include "vorb-filter/filter.h"

namespace vorb::cli {
namespace {

std::string read_stdin() {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw base::os_error(errno).context("reading Pandoc JSON from stdin");
    }
  }
  if (auto bad = base::find_invalid_utf8(text)) {
    throw base::ChainedError("stream did not contain valid UTF-8 (invalid byte at offset " +
                             std::to_string(*bad) + ")")
        .context("reading Pandoc JSON from stdin");
  }
  return text;
}

void write_stdout(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (errno != EINTR) {
      throw base::os_error(errno).context("writing Pandoc JSON to stdout");
    }
  }
}

}  // namespace

ExitCode cmd_filter(const Filter& args) {
  // A reader that goes away must show up as a write error, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::string input = read_stdin();
  const filter::FilterStage stage =
      args.stage == FilterStage::Pre ? filter::FilterStage::Pre : filter::FilterStage::Post;
  // Warnings quote the page (formulas, attribute values): they reach the terminal escaped, also
  // when the filter fails.
  std::ostringstream warnings;
  struct Flush {
    std::ostringstream& text;
    ~Flush() { write_stderr(base::escape_control(text.str())); }
  } flush{warnings};
  const std::string output = filter::run_filter(stage, args.format, std::move(input), warnings);
  write_stdout(output);
  return ExitCode::Success;
}

}  // namespace vorb::cli
