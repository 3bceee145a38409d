#include "vorb-render/renderer.h"

#include <unistd.h>

#include <cstdlib>

#include "vorb-base/interrupt.h"
#include "vorb-base/unicode.h"
#include "vorb-core/home.h"
#include "vorb-core/page.h"
#include "vorb-render/quarto_output.h"

namespace vorb::render {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> split_search_path(std::string_view text) {
  std::vector<std::string> dirs;
  size_t start = 0;
  while (true) {
    size_t colon = text.find(':', start);
    dirs.emplace_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return dirs;
}

bool regular_file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Splits text into lines as the renderer's pipes are read: at "\n", dropping one "\r" before it;
// each line decoded lossily (base::utf8_lossy), so a stray byte never hides what follows.
std::vector<std::string> utf8_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(base::utf8_lossy(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// "quarto render failed on {page}: {reason}", leaving out what is not known; with no reason, the
// exit status instead; then, one to a line, the lines of the cause that Quarto printed under it.
std::string failure_message(const RenderFailure& failure, const base::ExitStatus& status) {
  std::string message = "quarto render failed";
  if (failure.file && !failure.file->empty()) message += " on " + *failure.file;
  if (!failure.reason.empty()) {
    message += ": " + failure.reason;
  } else if (status.code) {
    message += " (exit status " + std::to_string(*status.code) + ")";
  } else if (status.signal) {
    message += " (ended by signal " + std::to_string(*status.signal) + ")";
  }
  for (const std::string& line : failure.cause) message += "\n  " + line;
  return message;
}

}  // namespace

std::optional<fs::path> find_program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  fs::path dir = exe.parent_path();
  if (!regular_file_exists(dir / "vorb")) return std::nullopt;
  return dir;
}

QuartoRenderer find_quarto() {
  std::optional<fs::path> program_dir = find_program_dir();
  if (const char* env = std::getenv("QUARTO_PATH"); env && *env) {
    return QuartoRenderer(env, program_dir);
  }
  if (auto managed = core::find_managed_quarto()) return QuartoRenderer(*managed, program_dir);
  if (const char* path = std::getenv("PATH")) {
    for (const auto& dir : split_search_path(path)) {
      fs::path candidate = fs::path(dir) / "quarto";
      if (regular_file_exists(candidate)) return QuartoRenderer(candidate, program_dir);
    }
  }
  throw base::ChainedError(
      "Quarto is not installed: run `vorb self update` to install the bundled Quarto, or install "
      "it from " +
      std::string(kQuartoGetStarted));
}

base::ProcessCommand QuartoRenderer::quarto_command() const {
  // The hub token is withheld from every child by the process entry (base::withhold_from_children).
  base::ProcessCommand command(quarto_.string());
  // A directory holding the separator cannot be joined into a search path; the child then keeps
  // the inherited PATH rather than one that names two wrong directories.
  if (program_dir_ && program_dir_->string().find(':') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string joined = program_dir_->string();
    for (const auto& dir : split_search_path(path ? path : "")) joined += ":" + dir;
    command.env("PATH", joined);
  }
  return command;
}

std::string QuartoRenderer::version() const {
  base::CapturedOutput output;
  try {
    // A group of its own, like the render, so that a stopped build stops it too.
    output = base::run_capture(
        quarto_command().arg("--version").stdin_null().process_group(base::ProcessGroup::kNew));
  } catch (base::SpawnError& e) {
    throw std::move(e.context("running " + quarto_.string()));
  }
  if (!output.status.success()) {
    std::string message = "`quarto --version` failed";
    for (const std::string& line : QuartoLogReader::cause_lines(utf8_lines(output.stderr_data))) {
      message += "\n  " + line;
    }
    throw base::ChainedError(message);
  }
  return std::string(base::trim_white_space(base::utf8_lossy(output.stdout_data)));
}

std::vector<core::Diagnostic> QuartoRenderer::render(const RenderRequest& request,
                                                     const LineCallback& on_line) {
  base::ProcessCommand command = quarto_command();
  command.current_dir(request.project_dir).arg("render").args(request.inputs);
  command.arg("--to").arg("vorb-html").arg("--output-dir").arg(request.output_dir.string());
  command.arg("--no-clean");
  command.env("QUARTO_LOG_LEVEL", "INFO")
      .env("VORB_MATH", core::serialize_math_setup(request.math))
      .env(core::kRecordKeyVariable, std::string(request.record_key));
  // A group of its own, so that an interrupted build stops Quarto and everything it started.
  command.stdin_null().process_group(base::ProcessGroup::kNew);

  QuartoLogReader log;
  base::StreamedOutput output;
  try {
    output = base::run_streaming(command, [&](std::string_view line) {
      // Decoded lossily: a byte that is not UTF-8 becomes U+FFFD and what follows still shows.
      std::string clean = strip_ansi(base::utf8_lossy(line));
      on_line(clean);
      log.add_line(clean);
      return base::LineAction::kContinue;
    });
  } catch (base::SpawnError& e) {
    throw std::move(e.context("running " + quarto_.string()));
  } catch (base::ChainedError& e) {
    throw std::move(e.context("waiting for quarto"));
  }
  for (const auto& line : utf8_lines(output.stdout_data)) on_line(strip_ansi(line));
  if (!output.status.success()) {
    base::throw_if_interrupted();  // Quarto was stopped on purpose: no fault of the project
    throw RendererFailed(failure_message(log.failure(), output.status));
  }
  return std::move(log.diagnostics());
}

}  // namespace vorb::render
