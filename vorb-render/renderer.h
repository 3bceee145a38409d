#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-base/process.h"
#include "vorb-core/diagnostic.h"
#include "vorb-core/math.h"

namespace vorb::render {

// What one render is asked to do. Everything is borrowed for the call.
struct RenderRequest {
  const std::filesystem::path& project_dir;  // the project copy the renderer runs in
  const std::filesystem::path& output_dir;   // --output-dir
  const std::vector<std::string>& inputs;    // relative to project_dir; empty: the whole project
  const core::MathSetup& math;
  // The key the filter writes into every page record (core::kRecordKeyVariable), so that the
  // build reads only the records of this render.
  std::string_view record_key;
};

// Receives each output line of a render, on the calling thread.
using LineCallback = std::function<void(const std::string& line)>;

// The program that typesets the project. The pipeline calls name() and version() for the
// manifest and render() at most once per build.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual std::string_view name() const = 0;
  // Throws ChainedError.
  virtual std::string version() const = 0;
  // The diagnostics found in the renderer's output, in output order. Throws ChainedError when the
  // renderer cannot be run, RendererFailed when it fails.
  virtual std::vector<core::Diagnostic> render(const RenderRequest& request,
                                               const LineCallback& on_line) = 0;
};

// A render that ran and ended in failure, as opposed to one that could not be run: its message
// names the page and the first line of Quarto's reason, and the rest of Quarto's output went to
// the line callback.
class RendererFailed : public base::ChainedError {
 public:
  using base::ChainedError::ChainedError;
};

// Quarto run as a child process.
class QuartoRenderer : public Renderer {
 public:
  QuartoRenderer(std::filesystem::path quarto, std::optional<std::filesystem::path> program_dir)
      : quarto_(std::move(quarto)), program_dir_(std::move(program_dir)) {}

  std::string_view name() const override { return "quarto"; }
  std::string version() const override;
  std::vector<core::Diagnostic> render(const RenderRequest& request,
                                       const LineCallback& on_line) override;

  const std::filesystem::path& quarto() const { return quarto_; }
  const std::optional<std::filesystem::path>& program_dir() const { return program_dir_; }

  // A command for the Quarto executable with the program's own directory first on PATH, so that
  // Quarto's filters find `vorb`.
  base::ProcessCommand quarto_command() const;

 private:
  std::filesystem::path quarto_;
  std::optional<std::filesystem::path> program_dir_;
};

// Quarto's web page for installing it, named when it cannot be found.
inline constexpr std::string_view kQuartoGetStarted = "https://quarto.org/docs/get-started/";

// QUARTO_PATH when set and not empty, else the managed copy in the home directory, else the first
// regular file named "quarto" on PATH. Throws ChainedError "Quarto is not installed: ..." when
// none is found.
QuartoRenderer find_quarto();

// The directory of the running executable when it holds the program under its installed name.
std::optional<std::filesystem::path> find_program_dir();

}  // namespace vorb::render
