/*
 * Carries out the steps of a self update. plan_update decides, from the hub's latest release, the
 * running version, the pin and the force flag, whether to replace the program and whether to
 * install Quarto. The file helpers stage the download as a hidden ".{name}.new" beside the program
 * and check that it runs and prints the expected version. It is then swapped in by way of
 * "{name}.old", which allows a rollback. is_development_build guards programs run from a build
 * folder, while warn_if_not_on_path and check_path_text deal with PATH and with hub-supplied file
 * names.
 */
#include "vorb-cli/hub/self_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "vorb-base/error.h"
#include "vorb-base/process.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/doctor.h"
#include "vorb-cli/terminal.h"
#include "vorb-core/home.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

std::string program_name(const fs::path& program) {
  std::string name = program.filename().string();
  // Falls back to "vorb" when the path has no file name or it is not valid UTF-8, so the .new and
  // .old names are always built from a non-empty name.
  return base::is_valid_utf8(name) && !name.empty() ? name : "vorb";
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

UpdatePlan plan_update(client::Latest latest, std::string_view running, Pinned pinned, Force force,
                       bool want_quarto, const std::optional<std::string>& installed_quarto) {
  UpdatePlan plan;
  const bool pin = pinned == Pinned::Yes;
  const bool forced = force == Force::Yes;
  // Example: running "0.2.0" against a hub "0.1.0" without a pin sets this, and that later keeps
  // Quarto from being installed.
  plan.current_is_newer = !pin && is_newer_version(running, latest.version);
  // Force always updates. With a pin, any different text updates, downgrades included: pinned
  // "0.1.0" over running "0.1.1" gives true. Without a pin, the hub version must rank above the
  // running one.
  plan.update_binary =
      forced || (pin ? latest.version != running : is_newer_version(latest.version, running));
  // Installed versions are compared as exact text, so an installed " 1.5" differs from a hub "1.5"
  // and triggers an install.
  plan.install_quarto =
      want_quarto && latest.quarto && !plan.current_is_newer &&
      (forced || !installed_quarto || *installed_quarto != latest.quarto->version);
  // latest is moved only after the lines above have read its version and Quarto entry.
  plan.latest = std::move(latest);
  return plan;
}

bool is_newer_version(std::string_view a, std::string_view b) {
  auto va = core::parse_version(a);
  auto vb = core::parse_version(b);
  // If either side fails to parse, the result is false, so for example "v2.0.0" never ranks above
  // anything.
  return va && vb && *va > *vb;
}

std::string strip_version_prefix(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return std::string(text);
}

bool is_development_build(const fs::path& program) {
  bool after_target = false;
  for (const fs::path& part : program) {
    std::string name = part.string();
    // Skipped components do not reset after_target, so "target/./dist" still counts as a build
    // folder.
    if (name == "/" || name == "." || name == ".." || name.empty() || !base::is_valid_utf8(name)) {
      continue;  // not a normal component: left out of the sequence
    }
    if (after_target &&
        (name == "debug" || name == "release" || name == "dist" || core::find_platform(name))) {
      return true;
    }
    // after_target holds only for the component right after "target": "target/other/release" gives
    // false.
    after_target = name == "target";
  }
  return false;
}

fs::path find_running_binary() {
  std::error_code ec;
  // Reads the Linux /proc link to the running executable; failing to read it is an error.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw base::os_error(ec.value()).context("finding the running binary");
  fs::path canonical = fs::canonical(exe, ec);
  // If canonical resolution fails, the link target is used as read.
  return ec ? exe : canonical;
}

fs::path new_binary_path(const fs::path& program) {
  // Example: "/usr/local/bin/vorb" gives "/usr/local/bin/.vorb.new"; old_binary_path gives
  // "/usr/local/bin/vorb.old".
  return program.parent_path() / ("." + program_name(program) + ".new");
}

fs::path old_binary_path(const fs::path& program) {
  return program.parent_path() / (program_name(program) + ".old");
}

void clear_stale_new_binary(const fs::path& program) {
  remove_quietly(old_binary_path(program));
  remove_quietly(new_binary_path(program));
}

std::string quoted_output(std::string_view text) {
  return one_line(base::debug_quote(base::trim_white_space(text)));
}

void check_new_binary_runs(const fs::path& downloaded, std::string_view version) {
  ::chmod(downloaded.c_str(), 0755);
  base::CapturedOutput out =
      base::with_context("running the new binary (" + downloaded.string() + ")", [&] {
        return base::run_capture(base::ProcessCommand(downloaded.string()).arg("--version"));
      });
  std::string text = base::utf8_lossy(out.stdout_data);
  const auto words = base::split_white_space(text);
  // The version must appear as a whole whitespace-separated word, so output "vorb 0.2.0-rc.1" does
  // not match "0.2.0".
  const bool found = std::find(words.begin(), words.end(), version) != words.end();
  if (!out.status.success() || !found) {
    throw base::ChainedError("the downloaded binary doesn't run here (`--version` printed " +
                             quoted_output(text) + ")");
  }
}

void replace_running_binary(const fs::path& downloaded, const fs::path& program) {
  const fs::path old = old_binary_path(program);
  remove_quietly(old);
  std::error_code ec;
  // When no program exists there, the first rename is skipped and the download is simply moved
  // into place.
  if (fs::exists(program, ec)) {
    if (::rename(program.c_str(), old.c_str()) != 0) {
      throw base::os_error(errno).context("moving " + program.string() + " aside");
    }
  }
  if (::rename(downloaded.c_str(), program.c_str()) != 0) {
    // errno is saved before the restoring rename can overwrite it, so the thrown error reports the
    // failed replacement.
    int err = errno;
    ::rename(old.c_str(), program.c_str());
    throw base::os_error(err).context("replacing " + program.string());
  }
  // The old copy is deleted only once the new program sits at its path.
  remove_quietly(old);
}

void warn_if_not_on_path(const fs::path& program) {
  fs::path dir = program.has_parent_path() ? program.parent_path() : program;
  auto found = find_on_path("vorb");
  if (!found) {
    print_note(dir.string() + " is not on PATH; add it to run `vorb` from anywhere");
    return;
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(*found, ec);
  if (ec) canonical = *found;
  // Both sides are canonical paths, so a PATH link that resolves to the updated program counts as
  // the same file.
  if (canonical != program) {
    print_warning("`vorb` on PATH is " + found->string() +
                  ", not the one just updated; remove it or put " + dir.string() + " first");
  }
}

void check_path_text(std::string_view what, std::string_view text) {
  if (text.empty() || text == "." || text == ".." ||
      text.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    throw base::ChainedError("the hub's " + std::string(what) + " " +
                             one_line(base::debug_quote(text)) + " can't be used as a file name");
  }
}

}  // namespace vorb::cli
