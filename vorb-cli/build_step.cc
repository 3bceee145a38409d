#include "vorb-cli/build_step.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>

#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace fs = std::filesystem;

void quarto_message_sink(bool verbose, std::string_view line) {
  std::string_view trimmed = base::trim_white_space(line);
  if (trimmed.empty()) return;
  if (!verbose && !(trimmed.front() == '[' && trimmed.find("] ") != std::string_view::npos)) return;
  print_dimmed("  " + std::string(trimmed));
}

render::BuildOutcome render_project(const fs::path& project_dir, const render::BuildOptions& options,
                                    bool verbose) {
  render::QuartoRenderer renderer = render::find_quarto();
  try {
    return render::run_build_pipeline(
        project_dir, options, renderer,
        [&verbose](std::string_view line) { quarto_message_sink(verbose, line); });
  } catch (const render::RendererFailed& e) {
    // The rest of Quarto's output was shown only with --verbose.
    if (verbose) throw;
    throw base::ChainedError(e.display() + " (--verbose shows all of Quarto's output)");
  }
}

void handle_build_interrupts() {
  base::install_interrupt_handling([](int) { print_error("build interrupted"); });
}

void end_if_interrupted() {
  if (base::interrupted()) base::exit_interrupted();
}

WorkDir::WorkDir(std::string_view prefix) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  while (true) {
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
      throw base::os_error(errno);
    }
    std::string name(prefix);
    for (unsigned char b : bytes) name += kAlphabet[b % kAlphabet.size()];
    fs::path candidate = temp / name;
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate;
      cleanup_.emplace(path_);
      return;
    }
    if (errno != EEXIST) throw base::os_error(errno);
  }
}

WorkDir::~WorkDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

render::BuildOptions work_build_options(const WorkDir& work) {
  render::BuildOptions options;
  options.copy_dir = work.path() / "src";
  options.render_dir = work.path() / "site";
  options.out_dir = work.path() / "build";
  return options;
}

}  // namespace vorb::cli
