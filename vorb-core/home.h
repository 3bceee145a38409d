#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/error.h"
#include "vorb-base/semver.h"

namespace vorb::core {

enum class OsKind { Linux, MacOs, Windows };

// One supported build target.
struct Platform {
  std::string_view target;        // target triple
  std::string_view label;         // for people
  std::string_view release_name;  // short name in release naming
  OsKind os;
};

inline constexpr std::array<Platform, 5> PLATFORMS{{
    {"x86_64-unknown-linux-musl", "Linux x86-64", "linux-amd64", OsKind::Linux},
    {"aarch64-unknown-linux-musl", "Linux ARM64", "linux-arm64", OsKind::Linux},
    {"aarch64-apple-darwin", "macOS Apple silicon", "macos", OsKind::MacOs},
    {"x86_64-apple-darwin", "macOS Intel", "macos", OsKind::MacOs},
    {"x86_64-pc-windows-msvc", "Windows x86-64", "windows", OsKind::Windows},
}};

// The row of the platform this program is built for.
const Platform& current_platform();

// The row whose target equals `text` exactly.
std::optional<Platform> find_platform(std::string_view text);

// Looks up an environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// VORB_HOME when set and not empty (unchanged); else the profile directory joined with ".vorb"
// (HOME on Linux and macOS, USERPROFILE on Windows) when set and not empty; else none.
std::optional<std::filesystem::path> resolve_home_dir(const EnvLookup& env = process_env,
                                                      OsKind os = OsKind::Linux);

// home/quarto.
std::filesystem::path resolve_quarto_dir(const std::filesystem::path& home);

// The managed Quarto's executable inside `quarto_dir`: bin/quarto on Linux and macOS; on Windows
// bin/quarto.exe, else bin/quarto.cmd. Only existing non-directory files count (links followed).
std::optional<std::filesystem::path> find_quarto_binary(const std::filesystem::path& quarto_dir,
                                                        OsKind os = OsKind::Linux);

// find_quarto_binary in the home directory's quarto/; none without a home directory.
std::optional<std::filesystem::path> find_managed_quarto(const EnvLookup& env = process_env);

// The trimmed text of quarto/.vorb-quarto-version; none without an executable beside it, or when
// the file is missing, unreadable, not UTF-8 or blank.
std::optional<std::string> read_managed_quarto_version(const std::filesystem::path& home);

// install.json in the home directory.
struct InstallReceipt {
  std::optional<std::string> hub;  // the hub the last self update used
  bool quarto = true;              // the program manages its own Quarto

  bool operator==(const InstallReceipt&) const = default;
};

// The receipt of `home`; the default receipt when the file is missing, unreadable or malformed.
InstallReceipt read_install_receipt(const std::filesystem::path& home);

// The file text of a receipt: two-space pretty JSON with a final line break.
std::string format_install_receipt(const InstallReceipt& receipt);

// Creates `home` with its parents and writes install.json in place. Throws the system's error as a
// ChainedError without context.
void write_install_receipt(const InstallReceipt& receipt, const std::filesystem::path& home);

// A Semantic Versioning 2.0.0 version without build metadata; none for anything else.
std::optional<base::SemVer> parse_version(std::string_view text);

}  // namespace vorb::core
