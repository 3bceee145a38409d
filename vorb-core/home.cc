/*
 * Locates the program's home directory and the Quarto it manages, and reads and writes the small
 * install.json receipt kept there. Environment access goes through an injected EnvLookup, so
 * callers and tests can supply their own variables. Quarto paths derive from the home as
 * home/quarto/bin. Reading the receipt or the version turns read and parse errors into the default
 * receipt or none, while writing reports failures as ChainedError. The platform table lookups and
 * parse_version stand on their own.
 */
#include "vorb-core/home.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <span>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/json_text.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"

namespace vorb::core {
namespace {

namespace fs = std::filesystem;

constexpr base::RecordShape kReceiptShape{"InstallReceipt", {"hub", "quarto"}};

bool is_file(const fs::path& path) {
  // The error_code overloads keep a missing or unreachable path from throwing; it simply counts as
  // not a file. exists follows links, so a dangling link does not count.
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

}  // namespace

const Platform& current_platform() {
#if defined(__aarch64__)
  return PLATFORMS[1];
#else
  return PLATFORMS[0];
#endif
}

std::optional<Platform> find_platform(std::string_view text) {
  // Exact, case-sensitive comparison: "X86_64-pc-windows-msvc" finds nothing.
  for (const Platform& platform : PLATFORMS)
    if (platform.target == text) return platform;
  return std::nullopt;
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> resolve_home_dir(const EnvLookup& env, OsKind os) {
  // VORB_HOME is used as given, without ".vorb" appended. An empty value falls through to the
  // profile variable, as if it were unset.
  if (auto home = env("VORB_HOME"); home && !home->empty()) return fs::path(*home);
  const char* profile = os == OsKind::Windows ? "USERPROFILE" : "HOME";
  if (auto base = env(profile); base && !base->empty()) return fs::path(*base) / ".vorb";
  return std::nullopt;
}

fs::path resolve_quarto_dir(const fs::path& home) { return home / "quarto"; }

std::optional<fs::path> find_quarto_binary(const fs::path& quarto_dir, OsKind os) {
  const char* windows[] = {"quarto.exe", "quarto.cmd"};
  const char* unix_like[] = {"quarto"};
  // Array order is priority: quarto.exe is tried before quarto.cmd.
  std::span<const char*> names =
      os == OsKind::Windows ? std::span<const char*>(windows) : std::span<const char*>(unix_like);
  for (const char* name : names) {
    fs::path candidate = quarto_dir / "bin" / name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_managed_quarto(const EnvLookup& env) {
  auto home = resolve_home_dir(env, current_platform().os);
  if (!home) return std::nullopt;
  return find_quarto_binary(resolve_quarto_dir(*home), current_platform().os);
}

std::optional<std::string> read_managed_quarto_version(const fs::path& home) {
  fs::path quarto_dir = resolve_quarto_dir(home);
  // A version file without an executable beside it gives none.
  if (!find_quarto_binary(quarto_dir, current_platform().os)) return std::nullopt;
  try {
    std::string text = base::read_utf8_file(quarto_dir / ".vorb-quarto-version");
    std::string_view version = base::trim_white_space(text);
    if (version.empty()) return std::nullopt;
    return std::string(version);
  } catch (const base::ChainedError&) {
    return std::nullopt;
  }
}

InstallReceipt read_install_receipt(const fs::path& home) {
  try {
    base::JsonValue value = base::parse_json(base::read_utf8_file(home / "install.json"));
    InstallReceipt receipt;
    base::read_record(value, kReceiptShape, [&](std::size_t field, const base::JsonValue& member) {
      if (field == 0) {
        receipt.hub = base::read_json_optional_string(member);
      } else {
        receipt.quarto = base::read_json_bool(member);
      }
    });
    return receipt;
  } catch (const base::ChainedError&) {
    // A damaged record contributes nothing, not even its valid members.
    return InstallReceipt{};
  }
}

std::string format_install_receipt(const InstallReceipt& receipt) {
  std::string text = "{\n";
  // Without a hub the key is left out rather than written as null. The trailing comma is safe
  // because "quarto" always follows.
  if (receipt.hub) text += "  \"hub\": " + base::json_quote(*receipt.hub) + ",\n";
  text += std::string("  \"quarto\": ") + (receipt.quarto ? "true" : "false") + "\n}\n";
  return text;
}

void write_install_receipt(const InstallReceipt& receipt, const fs::path& home) {
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec) throw base::ChainedError(ec.message());
  // Written in place: the record is small and a torn write reads back as the default receipt.
  errno = 0;
  std::ofstream out(home / "install.json", std::ios::binary | std::ios::trunc);
  if (!out) throw base::os_error(errno != 0 ? errno : EIO);
  out << format_install_receipt(receipt);
  // Flushing before the check makes a buffered write error surface here, not silently in the
  // destructor.
  out.flush();
  if (!out) throw base::os_error(errno != 0 ? errno : EIO);
}

std::optional<base::SemVer> parse_version(std::string_view text) {
  auto version = base::parse_semver(text);
  // Build metadata is refused ("1.0.0+build.5" gives none), while a prerelease such as
  // "1.0.0-rc.1" is kept.
  if (!version || !version->build.empty()) return std::nullopt;
  return version;
}

}  // namespace vorb::core
