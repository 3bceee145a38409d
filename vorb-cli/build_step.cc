#include "vorb-cli/build_step.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "vorb-base/fs.h"
#include "vorb-base/owned_path.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"
#include "vorb-render/build_output.h"

namespace vorb::cli {
namespace fs = std::filesystem;

void quarto_message_sink(bool verbose, std::string_view line) {
  std::string_view trimmed = base::trim_white_space(line);
  if (trimmed.empty()) return;
  if (!verbose && !(trimmed.front() == '[' && trimmed.find("] ") != std::string_view::npos)) return;
  print_dimmed("  " + base::escape_inline(trimmed));
}

render::BuildOutcome render_project(const fs::path& project_dir,
                                    const render::BuildOptions& options, bool verbose) {
  render::QuartoRenderer renderer = render::find_quarto();
  try {
    return render::run_build_pipeline(
        project_dir, options, renderer,
        [&verbose](std::string_view line) { quarto_message_sink(verbose, line); });
  } catch (const render::RendererFailed& e) {
    // The first line names the failure; the lines under it, Quarto's last words, were all shown
    // already with --verbose, and without it they are the last of what was not.
    std::string text = e.display();
    const size_t first_line = std::min(text.find('\n'), text.size());
    if (verbose) throw base::ChainedError(text.substr(0, first_line));
    throw base::ChainedError(text.insert(first_line, " (--verbose shows all of Quarto's output)"));
  }
}

void handle_build_interrupts() {
  base::install_interrupt_handling([](int) { print_error("build interrupted"); });
}

void end_if_interrupted() {
  if (base::interrupted()) base::exit_interrupted();
}

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kWorkDirPrefixes[] = {".tmp", "vorb-preview-"};

// Whether `name` is a work directory's: a known prefix, 6 letters and digits and an owner mark.
bool is_work_dir_name(std::string_view name) {
  auto owned = base::parse_owned_name(name);
  if (!owned) return false;
  for (std::string_view prefix : kWorkDirPrefixes) {
    if (owned->stem.size() == prefix.size() + 6 && owned->stem.starts_with(prefix) &&
        owned->stem.find_first_not_of(kAlphabet, prefix.size()) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A ".vorb" that is a link leading out of the project (a cloned repository can hold one) would
// have builds replace, and so delete, a "build" folder elsewhere; such a link is not followed, nor
// one that leads nowhere (its target would be made wherever it points).
void refuse_outside_link(const fs::path& project_dir, const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(dir, ec))) return;
  const fs::path project = fs::weakly_canonical(project_dir, ec);
  const fs::path target = fs::canonical(dir, ec);
  if (!ec) {
    auto [end, rest] = std::mismatch(project.begin(), project.end(), target.begin(), target.end());
    if (end == project.end() && rest != target.end()) return;
  }
  // A target that does not resolve (missing, or a loop of links) leads nowhere.
  const std::string where = ec ? "nowhere" : "out of the project";
  throw base::ChainedError(dir.string() + " is a symbolic link that leads " + where +
                           "; vorb keeps its builds there, so remove the link");
}

// Takes the lock on `path`, waiting a few seconds for a holder. When it still holds it, fails with
// `busy` and the holder's pid, or, with `on_wait`, tells it so and waits on.
base::FileLock take_command_lock(const fs::path& path, const std::string& busy,
                                 const ProjectLock::OnWait& on_wait) {
  auto take = [&](std::chrono::milliseconds wait) {
    try {
      return base::FileLock(path, wait);
    } catch (const base::LockHeld&) {
      throw;
    } catch (const base::Interrupted&) {
      throw;
    } catch (base::ChainedError& e) {
      throw std::move(e.context("locking " + path.string()));
    }
  };
  try {
    return take(std::chrono::seconds(3));
  } catch (const base::LockHeld& held) {
    std::string text = busy;
    if (held.holder()) {
      text += " (pid " + std::to_string(*held.holder()) + ")";
    } else if (held.in_other_pid_namespace()) {
      text += " (a process in another pid namespace)";
    }
    if (!on_wait) {
      throw base::ChainedError(text +
                               "\n  run this command again once that one has finished, or stop it "
                               "first");
    }
    on_wait(text);
    return take(base::FileLock::kNoLimit);
  }
}

}  // namespace

ProjectLock::ProjectLock(const fs::path& project_dir) : ProjectLock(project_dir, OnWait()) {}

ProjectLock::ProjectLock(const fs::path& project_dir, const OnWait& on_wait) {
  std::error_code ec;
  if (!fs::is_directory(project_dir, ec)) return;
  const fs::path dir = project_dir / ".vorb";
  refuse_outside_link(project_dir, dir);
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    if (errno == EACCES || errno == EROFS) return;
    throw base::os_error(errno).context("creating " + dir.string());
  }
  // A project that cannot be written cannot be changed by a build either.
  if (::access(dir.c_str(), W_OK) != 0) return;
  lock_.emplace(
      take_command_lock(dir / "lock", "another vorb command is building this project", on_wait));
  OutputLock::try_take(dir);
}

OutputLock::OutputLock(const fs::path& out)
    : OutputLock(out, [&] {
        base::with_context(
            "writing the build to " + base::utf8_lossy((out / render::kBuildFolderName).string()),
            [&] {
              base::with_context("creating " + out.string(), [&] { base::make_directories(out); });
            });
        return take_command_lock(out / render::kOutputLockName,
                                 "another vorb command is building into " +
                                     base::escape_control(out.string(), base::LineBreaks::kEscape),
                                 ProjectLock::OnWait());
      }()) {}

OutputLock::OutputLock(const fs::path& out, base::FileLock lock) : lock_(std::move(lock)) {
  render::tidy_build_output(out);
}

std::optional<OutputLock> OutputLock::try_take(const fs::path& out) {
  // A directory that no build of this version wrote into holds nothing of one to tidy; none is
  // made into an output directory by being looked at.
  std::error_code ec;
  if (!fs::exists(out / render::kOutputLockName, ec)) return std::nullopt;
  try {
    return OutputLock(out, base::FileLock(out / render::kOutputLockName, std::chrono::seconds(0)));
  } catch (const base::Interrupted&) {
    throw;
  } catch (const base::ChainedError&) {
    return std::nullopt;
  }
}

WorkDir::WorkDir(std::string_view prefix) {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  base::remove_unheld_dirs(temp, is_work_dir_name);
  while (true) {
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
      throw base::os_error(errno);
    }
    std::string name(prefix);
    for (unsigned char b : bytes) name += kAlphabet[b % kAlphabet.size()];
    fs::path candidate = temp / base::owned_name(name);
    if (::mkdir(candidate.c_str(), 0700) != 0) {
      if (errno != EEXIST) throw base::os_error(errno);
      continue;
    }
    // Another run's clean-up may take the fresh directory for a dead one's before it is held;
    // then another name is drawn.
    hold_ = base::DirHold::take(candidate);
    if (!hold_) continue;
    path_ = candidate;
    cleanup_.emplace(path_);
    base::record_child_groups(path_ / base::DirHold::kGroupRecord);
    return;
  }
}

WorkDir::~WorkDir() {
  base::record_child_groups(std::nullopt);
  base::remove_tree_now(path_);
}

void drop_render_inputs(const render::BuildOptions& options) noexcept {
  base::remove_tree_now(options.copy_dir);
  base::remove_tree_now(options.render_dir);
}

render::BuildOptions work_build_options(const WorkDir& work) {
  render::BuildOptions options;
  options.copy_dir = work.path() / "src";
  options.render_dir = work.path() / "site";
  options.out_dir = work.path() / "build";
  // The work directory goes with the command, its render unread after the build.
  options.render_dir_after = render::RenderDirAfter::Discarded;
  return options;
}

}  // namespace vorb::cli
