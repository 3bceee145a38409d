/*
 * Runs `vorb doctor` and provides the helpers it uses: a reader for Quarto version numbers, a PATH
 * lookup for executables and a scan of .qmd pages for code cells. run_doctor always checks Quarto
 * and whether vorb is on PATH, and only when the directory holds _quarto.yml does it check
 * vorb.toml, the vorb-html extension and the language tools. A Report gathers the outcome: each
 * error line clears its flag, and a false flag at the end means Failure. Warnings and notes never
 * change the exit code.
 */
#include "vorb-cli/doctor.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/unicode.h"
#include "vorb-base/walk.h"
#include "vorb-cli/terminal.h"
#include "vorb-core/config.h"
#include "vorb-core/home.h"
#include "vorb-render/extension.h"
#include "vorb-render/renderer.h"

namespace vorb::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUvDocs = "https://docs.astral.sh/uv/";
constexpr std::string_view kJuliaInstall = "https://julialang.org/downloads/";
// Directories at this depth or deeper are not entered.
constexpr int kMarkerSearchDepth = 4;

// Takes an optional leading "+" and then decimal digits only; "+" alone or an empty piece gives
// none. The check after each digit keeps the value in range, since it never exceeds UINT32_MAX
// before the next multiply, so "4294967296" gives none.
std::optional<uint32_t> read_u32(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Ok becomes false with every error line; the exit code follows it.
class Report {
 public:
  void error(std::string_view text) {
    print_error(text);
    ok_ = false;
  }
  void set_ok(bool ok) { ok_ = ok; }
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
};

// Both finding Quarto and asking its version sit in the try block; either failure prints one error
// line and ends the check.
void check_quarto(Report& report) {
  std::optional<render::QuartoRenderer> quarto;
  std::string version;
  try {
    quarto.emplace(render::find_quarto());
    version = quarto->version();
  } catch (const base::ChainedError& e) {
    report.error(e.display());
    return;
  }
  if (quarto_too_old(version)) {
    report.error("quarto " + version + " is too old; install " + std::to_string(kMinQuartoMajor) +
                 "." + std::to_string(kMinQuartoMinor) + " or newer from " +
                 std::string(render::kQuartoGetStarted));
    return;
  }
  std::optional<fs::path> managed = core::find_managed_quarto();
  // "bundled with vorb" when the Quarto found is the managed one, else its path.
  std::string detail =
      managed && *managed == quarto->quarto() ? "bundled with vorb" : shown_path(quarto->quarto());
  print_ok("quarto " + version + " (" + detail + ")");
  report.set_ok(true);
  // Any exact version other than the hub's is only a note, e.g. 1.9.0 passes the minimum but still
  // gets it.
  if (version != kHubQuartoVersion) {
    print_note("the hub builds with Quarto " + std::string(kHubQuartoVersion) +
               "; `vorb self update --quarto` installs it next to vorb");
  }
}

// A missing file and text that is not UTF-8 give the same warning and no error; only a config that
// fails to decode counts as an error.
void check_settings(const fs::path& dir, Report& report) {
  std::string text;
  try {
    text = base::read_file(dir / "vorb.toml");
  } catch (const base::ChainedError&) {
    print_warning("no vorb.toml; run `vorb init` to add one");
    return;
  }
  if (!base::is_valid_utf8(text)) {
    print_warning("no vorb.toml; run `vorb init` to add one");
    return;
  }
  try {
    core::ProjectConfig config = core::decode_project_config(text);
    print_ok("vorb.toml: " + config.project.slug);
  } catch (const core::ConfigError& e) {
    report.error(core::format_config_error(e));
  }
}

// Extension findings are warnings at most and never change the exit code.
void check_extension(const fs::path& dir) {
  const std::string embedded = render::embedded_extension_version();
  std::optional<std::string> installed = render::installed_extension_version(dir);
  if (!installed) {
    print_warning("vorb-html extension missing; run `vorb sync-extension`");
  } else if (*installed == embedded) {
    print_ok("vorb-html extension " + *installed);
  } else {
    print_warning("vorb-html extension " + *installed + " differs from this vorb (" + embedded +
                  "); run `vorb sync-extension`");
  }
}

// The marker files set the flags first; find_code_cells can only turn them on.
void check_languages(const fs::path& dir, Report& report) {
  CodeLanguages languages;
  languages.python = is_file(dir / "pyproject.toml") || is_file(dir / "requirements.txt");
  languages.julia = is_file(dir / "Project.toml");
  languages.r = is_file(dir / "renv.lock");
  find_code_cells(dir, languages);

  if (languages.python) {
    // uv is preferred; python3 without uv is a warning, and neither tool is an error.
    if (find_on_path("uv")) {
      print_ok("uv (Python cells)");
    } else if (find_on_path("python3")) {
      print_warning(
          "Python cells found and python3 is installed, but uv is not; builds use `uv sync` (" +
          std::string(kUvDocs) + ")");
    } else {
      report.error("Python cells found but neither uv nor python3 is installed");
    }
  }
  if (languages.julia) {
    if (find_on_path("julia")) {
      print_ok("julia (Julia cells)");
    } else {
      report.error("Julia cells found but julia is not installed (" + std::string(kJuliaInstall) +
                   ")");
    }
  }
  if (languages.r) {
    if (find_on_path("Rscript")) {
      print_ok("Rscript (R cells)");
    } else {
      report.error("R cells found but R is not installed");
    }
  }
}

}  // namespace

// E.g. "1.8.26": the dot is at 1, so major reads "1" and minor reads "8" from "8.26". "2" gives
// 2.0, and "v1.8" gives major 0, because "v" is not a digit.
QuartoVersionNumbers read_quarto_version_numbers(std::string_view version) {
  QuartoVersionNumbers numbers;
  size_t dot = version.find('.');
  numbers.major = read_u32(version.substr(0, dot)).value_or(0);
  if (dot != std::string_view::npos) {
    std::string_view rest = version.substr(dot + 1);
    numbers.minor = read_u32(rest.substr(0, rest.find('.'))).value_or(0);
  }
  return numbers;
}

bool quarto_too_old(std::string_view version) {
  QuartoVersionNumbers numbers = read_quarto_version_numbers(version);
  // With the minimum 1.8: "1.7.9" and "0.9" are too old, "1.8.0" and "2.0" are not.
  return numbers.major < kMinQuartoMajor ||
         (numbers.major == kMinQuartoMajor && numbers.minor < kMinQuartoMinor);
}

std::optional<fs::path> find_in_search_path(std::string_view name,
                                            std::optional<std::string_view> path_value) {
  if (!path_value) return std::nullopt;
  size_t start = 0;
  while (true) {
    size_t colon = path_value->find(':', start);
    // When no colon is left, npos minus start still takes the rest of the text, e.g.
    // "/usr/bin::/bin" yields "/usr/bin", "" and "/bin".
    std::string_view entry = path_value->substr(start, colon - start);
    // An empty entry leaves `name` as a relative path, which resolves against the current
    // directory.
    fs::path candidate = entry.empty() ? fs::path(name) : fs::path(entry) / name;
    // Only a file that could run counts: a directory, or a file without execute permission,
    // of that name is not the tool.
    if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

std::optional<fs::path> find_on_path(std::string_view name) {
  // With PATH unset nothing is searched; no default path is assumed.
  const char* path = std::getenv("PATH");
  return find_in_search_path(name, path ? std::optional<std::string_view>(path) : std::nullopt);
}

void find_code_cells(const fs::path& dir, CodeLanguages& languages) {
  base::walk_directory(
      dir, base::FollowLinks::No,
      [&](const base::WalkEntry& entry) {
        // A hidden entry, file or directory, is passed over before the depth and type checks.
        if (!entry.name.empty() && entry.name.front() == '.')
          return base::WalkAction::SkipDirectory;
        if (entry.type == base::EntryType::Directory) {
          // Files directly in `dir` are at depth 1, so dir/a/b/c/x.qmd (depth 4) is read, while
          // dir/a/b/c/d is not entered.
          return entry.depth >= kMarkerSearchDepth ? base::WalkAction::SkipDirectory
                                                   : base::WalkAction::Continue;
        }
        size_t dot = entry.name.rfind('.');
        // Only a name ending in exactly ".qmd" after its last dot counts; "x.QMD" is passed over.
        if (dot == std::string::npos || std::string_view(entry.name).substr(dot + 1) != "qmd") {
          return base::WalkAction::Continue;
        }
        // A link is read when it leads to a regular file; FIFOs and devices would block or never
        // end.
        if (entry.type == base::EntryType::Symlink && !is_file(entry.path)) {
          return base::WalkAction::Continue;
        }
        // Sockets, devices and other types are passed over.
        if (entry.type != base::EntryType::File && entry.type != base::EntryType::Symlink) {
          return base::WalkAction::Continue;
        }
        std::string text;
        try {
          text = base::read_file(entry.path);
        } catch (const base::ChainedError&) {
          return base::WalkAction::Continue;
        }
        if (!base::is_valid_utf8(text)) return base::WalkAction::Continue;
        // The flags are only ORed, so a language already found stays found.
        languages.python = languages.python || text.find("```{python") != std::string::npos;
        languages.julia = languages.julia || text.find("```{julia") != std::string::npos;
        languages.r = languages.r || text.find("```{r") != std::string::npos;
        return base::WalkAction::Continue;
      },
      [](const base::WalkError&) {});
}

ExitCode run_doctor(fs::path dir) {
  Report report;
  print_note("vorb " VORB_VERSION);
  check_quarto(report);
  // This is only a note and never an error.
  if (!find_on_path("vorb")) {
    print_note(
        "`vorb` is not on PATH: `vorb preview` and `vorb build` still work, but running `quarto "
        "render` by hand will not");
  }
  if (!is_file(dir / "_quarto.yml")) {
    print_note("no _quarto.yml here; run `vorb init` to start a project");
  } else {
    check_settings(dir, report);
    check_extension(dir);
    check_languages(dir, report);
  }
  // Success unless some error line was printed, since ok starts true.
  return report.ok() ? ExitCode::Success : ExitCode::Failure;
}

}  // namespace vorb::cli
