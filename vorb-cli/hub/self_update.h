#pragma once

// The steps of `vorb self update`: the plan, the development-build guard and the swap of the
// running program with its rollback.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-client/update_client.h"

namespace vorb::cli {

// What one run does.
struct UpdatePlan {
  client::Latest latest;
  bool update_binary = false;
  bool install_quarto = false;
  bool current_is_newer = false;  // never set when a version is pinned
};

enum class Pinned { No, Yes };
enum class Force { No, Yes };

UpdatePlan plan_update(client::Latest latest, std::string_view running, Pinned pinned, Force force,
                       bool want_quarto, const std::optional<std::string>& installed_quarto);

// True when both parse as semantic versions (no build metadata) and `a` ranks above `b`.
bool is_newer_version(std::string_view a, std::string_view b);

// The `--version` text with every leading lower-case "v" removed.
std::string strip_version_prefix(std::string_view text);

// True when a component "target" is followed by "debug", "release", "dist" or a known target
// triple (exact, case-sensitive).
bool is_development_build(const std::filesystem::path& program);

// The running program's canonical path (the reported one when that fails). Throws "finding the
// running binary" over the system error.
std::filesystem::path find_running_binary();

// ".{name}.new" and "{name}.old" beside the program.
std::filesystem::path new_binary_path(const std::filesystem::path& program);
std::filesystem::path old_binary_path(const std::filesystem::path& program);

// Removes "{name}.old", then ".{name}.new"; failures are ignored.
void clear_stale_new_binary(const std::filesystem::path& program);

// Runs `downloaded --version` (made executable first) and requires exit code 0 and a word of its
// output equal to `version`. Throws "running the new binary ({})" over the system error, or "the
// downloaded binary doesn't run here (`--version` printed {})".
void check_new_binary_runs(const std::filesystem::path& downloaded, std::string_view version);

// Moves the program to "{name}.old", the download into its place and removes the old copy; moves
// the old copy back when the second rename fails. Throws "moving {} aside" or "replacing {}".
void replace_running_binary(const std::filesystem::path& downloaded,
                            const std::filesystem::path& program);

// Notes when no `vorb` is on PATH, warns when the first one is another file.
void warn_if_not_on_path(const std::filesystem::path& program);

// Refuses hub text that is to become part of a file name: empty, ".", "..", or holding a
// separator or a NUL. `what` names it in the message ("file name", "version").
void check_path_text(std::string_view what, std::string_view text);

// `text` trimmed of white space at both ends and shown in double quotes with escapes, format
// characters too (one_line).
std::string quoted_output(std::string_view text);

}  // namespace vorb::cli
