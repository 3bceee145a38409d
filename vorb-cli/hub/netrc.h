#pragma once

// The user's netrc file, where `mlflow login` keeps an MLflow key as the one line
// "machine {host} login {login} password {key}". That line is the only thing vorb ever adds,
// replaces or removes, and it replaces or removes it only while it stands exactly as vorb recorded
// writing it; every other byte of the file stays as it was. The file is read as MLflow's client
// reads it (netrc_syntax.h).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/secret_file.h"
#include "vorb-cli/hub/netrc_syntax.h"
#include "vorb-core/home.h"

namespace vorb::cli {

// NETRC when set and not empty (unchanged); else HOME joined with ".netrc". Throws "HOME isn't
// set" without either.
std::filesystem::path netrc_path(const core::EnvLookup& env = core::process_env);

struct NetrcText {
  std::filesystem::path path;  // as named, a symbolic link perhaps
  std::string text;            // empty when there is no file (a dangling link included)
};

// The netrc and its UTF-8 text, read through symbolic links. A file that is not a regular file
// is refused unopened, so a FIFO never blocks: "{file} is a FIFO, not a regular file" (the file
// the links lead to). Throws "reading {path}" over the system error (a loop of links: "Too many
// levels of symbolic links") or the UTF-8 refusal.
NetrcText read_netrc(const core::EnvLookup& env = core::process_env);

// The file that writing the netrc at `path` replaces: `path` with its symbolic links followed,
// each relative target taken from its link's folder. Throws "the netrc path has no directory",
// "{path} is a symbolic link to {target}, which doesn't exist", or "writing {path}" over the
// system error (a loop of links).
std::filesystem::path netrc_write_target(const std::filesystem::path& path);

// The lock that every vorb writing the netrc file `target` (a link's target) holds while it writes
// it, whatever its configuration folder: ".{name}.vorb-lock" beside the file (one dot for a name
// that has one already).
std::filesystem::path netrc_lock_path(const std::filesystem::path& target);

// Replaces the file at netrc_write_target(`path`) with `edit` of its text (base::
// rewrite_secret_file) under the file's own lock (netrc_lock_path), so a link stays a link and
// its target gets the text, a change someone else makes meanwhile is kept, the owner stays, and
// the file ends up readable by its owner alone. A new file's folder is created when missing, when
// `path` is no link. Temporaries left by writers that are gone are removed first. Throws
// netrc_write_target's errors, the refusals of a file that is not a regular file of one link,
// "creating {dir}", "another vorb (process {pid}) is writing {file}; run the command again once it
// has finished" after two minutes, "locking {lock}" over why the lock file is refused, or
// "writing {file}" over the system error or the UTF-8 refusal; `edit` may throw.
base::SecretRewrite write_netrc(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(std::string_view)>& edit);

// What vorb records of the entry it wrote for a hub: the host, the login, and the key's digest
// ("blake3:" and 64 hex digits); never the key.
struct NetrcRecord {
  std::string host;
  std::string login;
  std::string key_digest;
  bool operator==(const NetrcRecord&) const = default;
};

// The record of the line "machine {host} login {login} password {key}".
NetrcRecord netrc_record(std::string_view host, std::string_view login, std::string_view key);

// Why the netrc was left as it is.
struct NetrcRefusal {
  enum class Kind {
    UsersEntry,   // the host has an entry that vorb did not write
    Unreadable,   // the text is not a netrc that MLflow's client can read; `detail` says where
    Unplaceable,  // the edit would change how another part of the file reads
  };
  Kind kind;
  std::string detail;  // "line 3: unexpected word \"x\"" for Unreadable
};

// What a refusal to change the entry of `host` in the file at `path` tells the user: "{path}
// already has an entry for {host} that vorb has no record of writing", "{path} can't be read as a
// netrc file ({detail})", "changing the entry for {host} in {path} would change how the rest of
// it reads".
std::string netrc_refusal_message(const NetrcRefusal& refusal, const std::filesystem::path& path,
                                  std::string_view host);

struct NetrcUpsert {
  std::string text;                     // the new text, when `refusal` is none
  std::optional<NetrcRefusal> refusal;  // set: nothing may be written
};

// The entries vorb recorded writing (any host).
using NetrcRecords = std::vector<NetrcRecord>;

// The text with vorb's entry of `host` (one that a record describes, when it is there) replaced by
// the line for `login` and `key`, placed at the start of the default entry's line or else at the
// end. At the end of a text that does not end a line, the line goes after a line feed and gets
// none of its own, so that taking it out again gives the text back byte for byte. Every other
// byte stays. Refused when the host has an entry vorb did not write (even one a record would call
// vorb's if it stood alone), when the text can't be read as a netrc, or when the result would not
// read as the old entries plus the new line.
NetrcUpsert netrc_with_machine(std::string_view text, const NetrcRecords& records,
                               std::string_view host, std::string_view login, std::string_view key);

struct NetrcRemoval {
  std::optional<std::string> text;      // without vorb's entry; none when it is not there
  bool users_entry = false;             // the host has an entry vorb did not write (it stays)
  std::optional<NetrcRefusal> refusal;  // set: nothing may be written
};

// The text without vorb's entry of `host`: the line a record describes, removed with its line end
// (the last line, without one, with the line end before it) and nothing else. Refused when the
// text can't be read as a netrc, or when the rest would read otherwise without that line.
NetrcRemoval netrc_remove_machine(std::string_view text, std::string_view host,
                                  const NetrcRecords& records);

// The hosts whose line vorb recorded writing stands in `text`, in the file's order.
std::vector<std::string> netrc_recorded_hosts(std::string_view text, const NetrcRecords& records);

// Refuses a value that cannot stand as one word of a one-line netrc entry, as a reader takes it:
// empty, or holding white space, a quotation mark, a backslash or a control character. `what`
// names it in the message ("host", "login", "key").
void check_netrc_word(std::string_view what, std::string_view value);

// Refuses an MLflow host that cannot name a machine in a netrc: anything but a DNS name, an IPv4
// address or a bracketed IPv6 address, and the netrc keywords (default, machine, macdef, login,
// user, password, account, in any case), which a reader would take for another entry: "machine
// default" gives the key to every host. "the hub's MLflow host {host} is a netrc keyword, not a
// host name", or "... is not a host name".
void check_netrc_host(std::string_view host);

// Throws, before any key is made, what netrc_upsert would throw for `host`, whatever its login and
// key: errors of read_netrc and netrc_write_target, the refusal of a file with more than one link
// or of another owner, the refusals of netrc_with_machine, and, for a file whose folder exists, a
// lock that can't be taken ("locking {lock}: ..." or another vorb's after two minutes) or a file
// that can't be made beside it ("writing {file}: ..."); each followed by "; nothing was changed".
void netrc_check_upsert(std::string_view host, const NetrcRecords& records,
                        const core::EnvLookup& env = core::process_env);

// Throws, before a key is revoked, what writing the netrc now would throw, whatever the edit: the
// checks of netrc_check_upsert but for the entries, and a file marked immutable or append-only
// ("writing {file}: Operation not permitted"); each followed by "; nothing was changed".
void netrc_check_writable(const core::EnvLookup& env = core::process_env);

// What netrc_upsert did.
struct NetrcUpserted {
  std::filesystem::path path;            // the netrc as named
  std::optional<mode_t> tightened_from;  // the mode it had when group or others could read it
};

// Reads the netrc, puts the host's one-line entry in (netrc_with_machine) and writes the file
// back (write_netrc). Throws the errors of check_netrc_word, read_netrc and write_netrc, and for a
// refusal its netrc_refusal_message followed by "; nothing was changed".
NetrcUpserted netrc_upsert(std::string_view host, std::string_view login, std::string_view key,
                           const NetrcRecords& records,
                           const core::EnvLookup& env = core::process_env);

}  // namespace vorb::cli
