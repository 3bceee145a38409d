#pragma once

// The user's netrc file as the MLflow commands keep it: one line per MLflow host, written as
// "machine {host} login {login} password {key}". Other entries, the default entry, macros and
// comments are kept as they are.

#include <filesystem>
#include <string>
#include <string_view>

#include "vorb-core/home.h"

namespace vorb::cli {

// NETRC when set and not empty (unchanged); else HOME joined with ".netrc". Throws "HOME isn't
// set" without either.
std::filesystem::path netrc_path(const core::EnvLookup& env = core::process_env);

struct NetrcText {
  std::filesystem::path path;
  std::string text;  // empty when the file does not exist
};

// The netrc and its UTF-8 text. Throws "reading {path}" over the system error (or the UTF-8
// refusal).
NetrcText read_netrc(const core::EnvLookup& env = core::process_env);

// Replaces the file at `path` with `text` through a temporary sibling renamed over it. The file
// and its temporary are mode 0600. Throws "the netrc path has no directory", "creating {dir}" or
// "writing {path}" over the system error.
void write_netrc(const std::filesystem::path& path, std::string_view text);

struct NetrcRemoval {
  std::string text;  // every surviving line, each ended by one line feed
  bool found = false;
};

// Drops the entry of `host` (its "machine" line and every line up to the next "machine",
// "default" or "macdef" line). Hosts compare exactly. A carriage return before a line feed
// belongs to the line ending, which becomes a single line feed.
NetrcRemoval netrc_remove_machine(std::string_view text, std::string_view host);

// True when `text` holds exactly one entry of `host` and it is the one line that
// netrc_with_machine writes for `login`: "machine {host} login {login} password {key}", followed at
// most by blank lines and comments. An entry written by hand (or for another login) is not ours.
bool netrc_entry_is_ours(std::string_view text, std::string_view host, std::string_view login);

// The text with the entry of `host` replaced by one "machine {host} login {login} password {key}"
// line, placed before the first "default" line or else at the end.
std::string netrc_with_machine(std::string_view text, std::string_view host, std::string_view login,
                               std::string_view key);

// Refuses a value that cannot stand as one word of a one-line netrc entry: empty, or holding white
// space or a control character. `what` names it in the message ("host", "login", "key").
void check_netrc_word(std::string_view what, std::string_view value);

// Reads the netrc, puts the host's one-line entry in (netrc_with_machine) and writes the file
// back, always. Returns its path. Refuses a host, login or key holding white space or a control
// character, which the one-line entry cannot hold.
std::filesystem::path netrc_upsert(std::string_view host, std::string_view login,
                                   std::string_view key,
                                   const core::EnvLookup& env = core::process_env);

}  // namespace vorb::cli
