#include "vorb-cli/preview/state.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"
#include "vorb-base/interrupt.h"
#include "vorb-cli/build_step.h"
#include "vorb-cli/check_links.h"
#include "vorb-cli/diagnostics.h"
#include "vorb-cli/terminal.h"
#include "vorb-render/manifest_json.h"

namespace vorb::cli {
namespace fs = std::filesystem;

PreviewBuild::PreviewBuild(core::Manifest built, std::filesystem::path dir)
    : manifest(std::move(built)),
      out_dir(std::move(dir)),
      pages(manifest, "/p/" + manifest.project + "/"),
      links(postproc::build_link_index(manifest)) {
  // The commit a build was made from does not change what it shows.
  core::Manifest shown = manifest;
  shown.git_sha.reset();
  std::string parts = base::blake3_hex(render::write_manifest_json(shown));
  for (const core::PageEntry& page : manifest.pages) {
    try {
      parts += base::blake3_file_hex(out_dir / "pages" / page.file);
    } catch (const base::ChainedError&) {
      parts += "-";  // a page that cannot be read answers as missing, whatever the build
    }
  }
  digest = base::blake3_hex(parts).substr(0, 32);
}

std::shared_ptr<const PreviewBuild> current_build(const PreviewState& state) {
  return state.current.get();
}

std::uint64_t next_build_ms(std::uint64_t now_ms, std::uint64_t last_ms) {
  return now_ms > last_ms ? now_ms : last_ms + 1;
}

namespace {

std::uint64_t wall_clock_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

fs::path fresh_build_dir(const fs::path& build_root, std::atomic<std::uint64_t>& last_ms) {
  std::uint64_t ms = next_build_ms(wall_clock_ms(), last_ms.load());
  std::error_code ec;
  // A directory left by a failed build of this run may hold a later name when the clock went back.
  while (fs::exists(build_root / ("build-" + std::to_string(ms)), ec)) ++ms;
  last_ms.store(ms);
  return build_root / ("build-" + std::to_string(ms));
}

}  // namespace

void preview_rebuild(const PreviewPaths& paths, PreviewState& state) {
  state.events->send({.kind = BuildNotice::Kind::Building});
  auto start = std::chrono::steady_clock::now();
  render::BuildOptions options;
  options.copy_dir = paths.copy_dir;
  options.render_dir = paths.render_dir;
  options.out_dir = fresh_build_dir(paths.build_root, state.last_build_ms);
  options.strict = false;
  options.incremental = true;
  // The build served now stays in place until this one replaces it.
  std::shared_ptr<const PreviewBuild> served = current_build(state);
  std::optional<render::PreviousBuild> reusable;
  if (served) {
    reusable.emplace(served->out_dir, served->manifest.assets, served->asset_origins);
    options.previous = &*reusable;
  }

  std::optional<render::BuildOutcome> outcome;
  std::string error;
  try {
    // Another command's build (a `vorb build` beside the preview) is waited for, however long
    // it takes, rather than failing this build and leaving the save unbuilt.
    ProjectLock lock(paths.project_dir, [](const std::string& held) {
      print_dimmed("  waiting: " + held + "; the preview builds when it is done");
    });
    outcome = render_project(paths.project_dir, options, paths.verbose);
  } catch (const base::Interrupted&) {
    error = "build interrupted";
  } catch (const base::ChainedError& e) {
    // Whatever a stopped build failed with, the stop is the reason.
    error = base::work_cancelled() ? "build interrupted" : failure_text(e);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!outcome) {
    // The banner and the event show the error as the terminal does: a page's or Quarto's text in
    // it can reorder or hide nothing there either.
    error = message_text(error);
    print_error(error);
    state.last_error.replace(error);
    state.events->send({.kind = BuildNotice::Kind::BuildError, .error = error});
    return;
  }

  std::vector<core::Diagnostic> diagnostics = std::move(outcome->diagnostics);
  for (auto& warning : check_links(outcome->manifest)) diagnostics.push_back(std::move(warning));
  print_diagnostics(diagnostics);
  float seconds = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  char summary[96];
  std::snprintf(summary, sizeof summary, "built %zu pages in %.1fs", outcome->manifest.pages.size(),
                static_cast<double>(seconds));
  print_ok(summary);

  auto made =
      std::make_shared<PreviewBuild>(std::move(outcome->manifest), std::move(outcome->out_dir));
  made->asset_origins = std::move(outcome->asset_origins);
  std::shared_ptr<const PreviewBuild> build = std::move(made);
  std::shared_ptr<const PreviewBuild> previous = state.current.replace(build);
  state.last_error.replace(std::nullopt);
  if (previous)
    render::remove_previous_build(previous->out_dir, build->out_dir, build->asset_origins);
  state.events->send({.kind = BuildNotice::Kind::Reload, .build = build->digest});
}

}  // namespace vorb::cli
