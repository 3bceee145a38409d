/*
 * Runs `vorb self update`: it finds the install home, reads its receipt, picks a hub, asks the hub
 * for the latest or pinned release and turns the answer into an UpdatePlan with plan_update. With
 * --check it only reports what that plan would do. Otherwise update_program downloads, test-runs
 * and swaps in a new binary, and update_quarto installs, removes or reports the bundled Quarto.
 * Downloads land on temporary paths guarded by base::CleanupPath, so a failed or interrupted step
 * leaves the running program as it was. Last, the receipt is rewritten with the chosen hub and
 * Quarto choice, and only when these differ from what was read.
 */
#include <string>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/hub/managed_quarto.h"
#include "vorb-cli/hub/self_update.h"
#include "vorb-cli/terminal.h"
#include "vorb-client/release_download.h"
#include "vorb-core/home.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

// The build's own version, compared with the hub's latest to word the messages.
constexpr std::string_view kRunningVersion = VORB_VERSION;

// Rewraps a UrlError as a ChainedError whose context names where the text came from, so a bad
// receipt or environment value is reported as such.
base::Url parse_hub(const std::string& text, const std::string& context) {
  try {
    return base::Url::parse(text);
  } catch (const base::UrlError& e) {
    throw base::ChainedError(e.what()).context(context);
  }
}

// --hub, else the receipt's hub, else a non-empty VORB_HUB_URL, else the built-in default.
base::Url choose_hub(const UpdateArgs& args, const core::InstallReceipt& receipt,
                     const fs::path& home) {
  // --hub arrives already parsed, so only the receipt and environment texts can fail here.
  if (args.hub) return *args.hub;
  if (receipt.hub) {
    return parse_hub(*receipt.hub, (home / "install.json").string() + " has a bad hub URL");
  }
  // An empty value or one that is not valid UTF-8 is ignored instead of rejected, which falls
  // through to the built-in default.
  if (auto env = core::process_env("VORB_HUB_URL");
      env && !env->empty() && base::is_valid_utf8(*env)) {
    return parse_hub(*env, "VORB_HUB_URL is not a URL");
  }
  return base::Url::parse(VORB_DEFAULT_HUB);
}

// The callback holds `progress` by reference, so the DownloadProgress must outlive the download;
// each caller keeps both in one scope.
client::ProgressCallback progress_of(client::DownloadProgress& progress) {
  return [&progress](uint64_t received, uint64_t total) {
    client::print_download_progress(progress, received, total);
  };
}

void update_program(const UpdateArgs& args, const UpdatePlan& plan,
                    const client::UpdateClient& client, const std::string& hub) {
  const client::Latest& latest = plan.latest;
  const fs::path program = find_running_binary();
  // --force lets a development build be replaced anyway.
  if (!args.force && is_development_build(program)) {
    throw base::ChainedError("this vorb is a development build (" + program.string() +
                             "); rebuild it with make, or install a release with the command on " +
                             hub + "install");
  }
  // The size is checked before anything is written.
  client::check_release_size(latest.binary);
  clear_stale_new_binary(program);
  const fs::path target = new_binary_path(program);
  // An interrupted download leaves nothing beside the program, which stays as it was.
  base::CleanupPath interrupted_download(target);
  print_note("downloading vorb " + one_line(latest.version) + " for " +
             std::string(core::current_platform().label) + " (" +
             client::format_size(latest.binary.size) + ")");
  client::DownloadProgress progress = client::new_download_progress("vorb");
  client::download_release_file(client, latest.binary, target, progress_of(progress));
  // The new binary must run and report the expected version before it replaces anything; on any
  // failure the download is removed and the error passes on.
  try {
    check_new_binary_runs(target, latest.version);
  } catch (...) {
    std::error_code ignored;
    fs::remove(target, ignored);
    throw;
  }
  // Once interrupted, the program is not swapped: the download goes and the old program stays.
  base::throw_if_interrupted();
  replace_running_binary(target, program);
  // When the hub's version equals the running one, as with --force or a pin to the same version,
  // the message says reinstalled.
  if (latest.version != kRunningVersion) {
    print_ok("updated vorb " + std::string(kRunningVersion) + " → " + one_line(latest.version) +
             " at " + shown_path(program));
  } else {
    print_ok("reinstalled vorb " + one_line(latest.version) + " at " + shown_path(program));
  }
  warn_if_not_on_path(program);
}

// Chooses one of three outcomes: install when the plan asks for it and the hub offers a bundle;
// else, when Quarto is not wanted, remove any bundled copy; else report the installed version, if
// there is one.
void update_quarto(const UpdatePlan& plan, bool want_quarto,
                   const std::optional<std::string>& installed, const client::UpdateClient& client,
                   const fs::path& home) {
  if (plan.install_quarto && plan.latest.quarto) {
    const client::QuartoDownload& bundle = *plan.latest.quarto;
    // The file name and version are checked before they become part of paths under home.
    check_path_text("Quarto file name", bundle.file.filename);
    check_path_text("Quarto version", bundle.version);
    client::check_release_size(bundle.file);
    base::make_directories(home);
    // A hidden part file in home, e.g. bundle "q.tar.gz" downloads to ".q.tar.gz.part".
    const fs::path part = home / ("." + bundle.file.filename + ".part");
    base::CleanupPath interrupted_download(part);
    print_note("downloading Quarto " + one_line(bundle.version) + " (" +
               client::format_size(bundle.file.size) + ")");
    client::DownloadProgress progress = client::new_download_progress("Quarto");
    client::download_release_file(client, bundle.file, part, progress_of(progress));
    try {
      install_quarto(part, home, bundle.version);
    } catch (...) {
      std::error_code ignored;
      fs::remove(part, ignored);
      throw;
    }
    // After a successful install the part file is no longer needed; a failure to remove it is
    // ignored.
    std::error_code ignored;
    fs::remove(part, ignored);
    print_ok("installed Quarto " + one_line(bundle.version) + " in " +
             shown_path(core::resolve_quarto_dir(home)));
  } else if (!want_quarto) {
    if (remove_bundled_quarto(home)) {
      print_ok("removed the bundled Quarto; vorb now uses the Quarto on PATH");
    }
  } else if (installed) {
    print_ok("Quarto " + *installed + " is up to date");
  }
}

}  // namespace

ExitCode cmd_self(const SelfCommand& command) {
  const UpdateArgs& args = std::get<SelfUpdate>(command).args;
  // The handler only prints; the update itself checks for an interrupt before swapping the binary.
  base::install_interrupt_handling([](int) { print_error("self update interrupted"); });
  auto home = core::resolve_home_dir();
  if (!home) throw base::ChainedError("can't tell where vorb is installed: set VORB_HOME");
  const core::InstallReceipt receipt = core::read_install_receipt(*home);
  const base::Url hub_url = choose_hub(args, receipt, *home);
  const std::string hub = hub_url.href();
  // --no-quarto wins over everything; otherwise --quarto or the receipt's earlier choice keeps
  // Quarto, e.g. receipt.quarto true with no flags gives true.
  const bool want_quarto = args.no_quarto ? false : (args.quarto || receipt.quarto);

  std::optional<std::string> pinned;
  if (args.version) {
    // The prefix is stripped before parsing, but the error shows the text as given.
    pinned = strip_version_prefix(*args.version);
    if (!core::parse_version(*pinned)) {
      throw base::ChainedError("`" + *args.version + "` is not a version (e.g. 0.2.0)");
    }
  }

  client::UpdateClient client = client::build_update_client(hub_url);
  client::Latest latest =
      client::check_latest_release(client, "vorb", core::current_platform().target, pinned);
  const auto installed = core::read_managed_quarto_version(*home);
  const UpdatePlan plan =
      plan_update(std::move(latest), kRunningVersion, pinned ? Pinned::Yes : Pinned::No,
                  args.force ? Force::Yes : Force::No, want_quarto, installed);
  const std::string running(kRunningVersion);

  // --check returns before any download or receipt write.
  if (args.check) {
    if (plan.current_is_newer) {
      print_note("vorb " + running + " is newer than " + hub + "'s latest (" +
                 one_line(plan.latest.version) + ")");
    } else if (plan.update_binary) {
      print_note("vorb " + one_line(plan.latest.version) + " is available (this is " + running +
                 "); run `vorb self update`");
    } else {
      print_ok("vorb " + running + " is up to date");
    }
    if (plan.install_quarto && plan.latest.quarto) {
      print_note("Quarto " + one_line(plan.latest.quarto->version) + " would be installed (" +
                 client::format_size(plan.latest.quarto->file.size) + ")");
    }
    return ExitCode::Success;
  }

  if (plan.update_binary) {
    update_program(args, plan, client, hub);
  } else if (plan.current_is_newer) {
    print_note("vorb " + running + " is newer than " + hub + "'s latest release (" +
               one_line(plan.latest.version) + "); left it alone");
  } else {
    print_ok("vorb " + running + " is up to date");
  }
  update_quarto(plan, want_quarto, installed, client, *home);

  // A href ending in one or more "/" is stored without them, so the receipt compares equal on the
  // next run.
  std::string stored = hub;
  while (stored.ends_with('/')) stored.pop_back();
  const core::InstallReceipt updated{stored, want_quarto};
  // Writing only on change leaves an unchanged receipt untouched.
  if (!(receipt == updated)) {
    base::with_context("writing " + (*home / "install.json").string(),
                       [&] { core::write_install_receipt(updated, *home); });
  }
  return ExitCode::Success;
}

}  // namespace vorb::cli
