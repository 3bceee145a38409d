#include "vorb-cli/hub/netrc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"
#include "vorb-base/file_lock.h"
#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/owned_path.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

// True when `value` can stand as one word of a netrc line and reads back as itself.
bool netrc_word(std::string_view value) {
  if (value.empty()) return false;
  for (size_t i = 0; i < value.size();) {
    auto decoded = base::decode_utf8(value, i);
    if (!decoded) return false;
    char32_t c = decoded->code_point;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == '"' || c == '\\' || base::is_white_space(c))
      return false;
    i += decoded->length;
  }
  return true;
}

std::string entry_line(std::string_view host, std::string_view login, std::string_view key) {
  return "machine " + std::string(host) + " login " + std::string(login) + " password " +
         std::string(key);
}

// The bytes of the line end at `offset`: "\r\n", "\n" or "\r"; none at the end of the text.
size_t line_end_size(std::string_view text, size_t offset) {
  if (offset >= text.size()) return 0;
  if (text.compare(offset, 2, "\r\n") == 0) return 2;
  return text[offset] == '\n' || text[offset] == '\r' ? 1 : std::string::npos;
}

// Whether `item` is the entry `record` describes, standing as vorb writes it: alone on its line,
// word for word "machine {host} login {login} password {key}".
bool is_recorded_entry(const NetrcItem& item, std::string_view text, const NetrcRecord& record) {
  return item.kind == NetrcItem::Kind::Machine && item.name == record.host &&
         item.login == record.login && item.account.empty() &&
         base::blake3_digest(item.password) == record.key_digest &&
         netrc_line_start(text, item.begin) == item.begin &&
         line_end_size(text, item.end) != std::string::npos &&
         text.substr(item.begin, item.end - item.begin) ==
             entry_line(item.name, item.login, item.password);
}

// The entries of a host: the one vorb wrote (its index), and whether there is any other.
struct HostEntries {
  std::optional<size_t> ours;
  bool others = false;
};

HostEntries host_entries(const NetrcFile& file, std::string_view text, std::string_view host,
                         const NetrcRecords& records) {
  HostEntries found;
  for (size_t i = 0; i < file.items.size(); ++i) {
    if (netrc_entry_key(file.items[i]) != host) continue;
    const bool recorded = std::any_of(records.begin(), records.end(), [&](const NetrcRecord& r) {
      return r.host == host && is_recorded_entry(file.items[i], text, r);
    });
    if (!found.ours && recorded) {
      found.ours = i;
    } else {
      found.others = true;
    }
  }
  return found;
}

// Whether `after` reads as `before` does, item for item, once the item `ours_before` (if any) is
// left out of `before` and `ours_after` (if any) out of `after`.
bool same_items_but_ours(const NetrcFile& before, std::optional<size_t> ours_before,
                         const NetrcFile& after, std::optional<size_t> ours_after) {
  std::vector<const NetrcItem*> a, b;
  for (size_t i = 0; i < before.items.size(); ++i)
    if (i != ours_before) a.push_back(&before.items[i]);
  for (size_t i = 0; i < after.items.size(); ++i)
    if (i != ours_after) b.push_back(&after.items[i]);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!a[i]->same_as(*b[i])) return false;
  return true;
}

NetrcRefusal unreadable(const NetrcSyntaxError& error) {
  return {NetrcRefusal::Kind::Unreadable,
          "line " + std::to_string(error.line) + ": " + error.reason};
}

// `text` without the line of `item`, its line end included; the last line, without one of its
// own, goes with the line end before it (the one netrc_with_machine put there).
std::string without_line(std::string_view text, const NetrcItem& item) {
  size_t begin = item.begin;
  size_t ending = line_end_size(text, item.end);
  if (ending == 0 && begin > 0) {
    begin -= text[begin - 1] == '\n' && begin > 1 && text[begin - 2] == '\r' ? 2 : 1;
  }
  std::string out(text.substr(0, begin));
  out += text.substr(item.end + ending);
  return out;
}

// The netrc keywords that a reader (python3's netrc included) takes for the start of a field or
// an entry wherever they stand.
constexpr std::string_view kNetrcKeywords[] = {"default", "machine",  "macdef", "login",
                                               "user",    "password", "account"};

// A DNS name (labels of letters, digits and inner hyphens, 63 bytes at most, 253 in all, a final
// dot allowed) or an IPv4 address; a bracketed IPv6 address of hex digits, colons and dots.
bool is_host_name(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
           std::string_view::npos;
  }
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  while (!host.empty()) {
    const size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum && c != '-') return false;
    }
    host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
    if (dot != std::string_view::npos && host.empty()) return false;
  }
  return true;
}

// `bytes` as text; refused as the file readers refuse text that is not UTF-8.
std::string utf8_text(std::string bytes) {
  if (!base::is_valid_utf8(bytes)) throw base::ChainedError("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

fs::path netrc_path(const core::EnvLookup& env) {
  if (auto netrc = env("NETRC"); netrc && !netrc->empty()) return fs::path(*netrc);
  if (auto home = env("HOME")) return fs::path(*home) / ".netrc";
  throw base::ChainedError("HOME isn't set");
}

NetrcText read_netrc(const core::EnvLookup& env) {
  NetrcText netrc{netrc_path(env), ""};
  const fs::path file = base::with_context("reading " + netrc.path.string(),
                                           [&] { return base::follow_symlinks(netrc.path); });
  base::refuse_irregular_file(file);
  base::with_context("reading " + netrc.path.string(), [&] {
    if (auto read = base::read_regular_file(file)) netrc.text = utf8_text(std::move(read->bytes));
  });
  return netrc;
}

namespace {

// A bare file name names a file in the current folder, as every reader of the netrc takes it.
fs::path in_its_folder(const fs::path& path) {
  return path.has_parent_path() || !path.has_filename() ? path : fs::path(".") / path;
}

}  // namespace

fs::path netrc_write_target(const fs::path& given) {
  const fs::path path = in_its_folder(given);
  if (path.parent_path().empty()) throw base::ChainedError("the netrc path has no directory");
  fs::path target =
      base::with_context("writing " + path.string(), [&] { return base::follow_symlinks(path); });
  std::error_code ec;
  if (target != path && !fs::exists(target, ec)) {
    throw base::ChainedError(shown_path(path) + " is a symbolic link to " + shown_path(target) +
                             ", which doesn't exist");
  }
  return target;
}

fs::path netrc_lock_path(const fs::path& target) {
  const std::string name = target.filename().string();
  return target.parent_path() / ((name.starts_with(".") ? "" : ".") + name + ".vorb-lock");
}

namespace {

// Refuses a lock file that FileLock would refuse: anything but a regular file of one name.
void check_lock_file(const fs::path& lock) {
  struct stat st;
  if (::lstat(lock.c_str(), &st) != 0) return;
  base::refuse_irregular_file(lock);
  if (st.st_nlink > 1) {
    throw base::ChainedError(lock.string() + " has " + std::to_string(st.st_nlink) +
                             " hard links; vorb does not write a lock through a file that another "
                             "name shares");
  }
}

// Takes the lock of the netrc at `target`, waiting up to two minutes for another writer.
base::FileLock lock_netrc(const fs::path& target) {
  const fs::path lock = netrc_lock_path(target);
  try {
    // The lock holds no secret, but it sits beside one: only its owner may open it.
    base::FileLock held(lock, std::chrono::minutes(2), 0600);
    if (auto from = held.tightened_from()) print_mode_tightened(lock, *from, kLockBesideSecret);
    return held;
  } catch (const base::LockHeld& e) {
    const std::string holder = e.holder() ? " (process " + std::to_string(*e.holder()) + ")" : "";
    throw base::ChainedError("another vorb" + holder + " is writing " + shown_path(target) +
                             "; run the command again once it has finished");
  } catch (const base::Interrupted&) {
    throw;
  } catch (base::ChainedError& e) {
    throw std::move(e.context("locking " + lock.string()));
  }
}

}  // namespace

base::SecretRewrite write_netrc(
    const fs::path& given,
    const std::function<std::optional<std::string>(std::string_view)>& edit) {
  const fs::path path = in_its_folder(given);
  fs::path target = netrc_write_target(path);
  std::optional<base::FileLock> lock;
  // The lock belongs to the file the link leads to; should the link move while this run waits
  // for the lock, the lock of the new target is taken instead.
  for (int attempt = 0;; ++attempt) {
    base::refuse_irregular_file(target);
    std::error_code ec;
    if (!fs::exists(target, ec) && target == path) {
      const fs::path dir = path.parent_path();
      base::with_context("creating " + dir.string(), [&] { base::make_directories(dir); });
    }
    lock.reset();
    lock.emplace(lock_netrc(target));
    const fs::path now = netrc_write_target(path);
    if (now == target) break;
    if (attempt >= 3)
      throw base::ChainedError(shown_path(path) + " kept moving while vorb wrote it");
    target = now;
  }
  base::remove_stale_secret_temporaries(target);
  return base::with_context("writing " + target.string(), [&] {
    return base::rewrite_secret_file(target, [&](const std::optional<std::string>& current) {
      return edit(current ? utf8_text(*current) : std::string());
    });
  });
}

NetrcRecord netrc_record(std::string_view host, std::string_view login, std::string_view key) {
  return {std::string(host), std::string(login), base::blake3_digest(key)};
}

std::string netrc_refusal_message(const NetrcRefusal& refusal, const fs::path& path,
                                  std::string_view host) {
  const std::string file = shown_path(path);
  switch (refusal.kind) {
    case NetrcRefusal::Kind::UsersEntry:
      return file + " already has an entry for " + one_line(host) +
             " that vorb has no record of writing";
    case NetrcRefusal::Kind::Unreadable:
      return file + " can't be read as a netrc file (" + one_line(refusal.detail) + ")";
    case NetrcRefusal::Kind::Unplaceable:
      break;
  }
  return "changing the entry for " + one_line(host) + " in " + file +
         " would change how the rest of it reads";
}

NetrcUpsert netrc_with_machine(std::string_view text, const NetrcRecords& records,
                               std::string_view host, std::string_view login,
                               std::string_view key) {
  const NetrcFile before = parse_netrc(text);
  if (before.error) return {"", unreadable(*before.error)};
  const HostEntries old = host_entries(before, text, host, records);
  if (old.others) return {"", NetrcRefusal{NetrcRefusal::Kind::UsersEntry, ""}};

  std::string out = old.ours ? without_line(text, before.items[*old.ours]) : std::string(text);
  std::string line = entry_line(host, login, key) + "\n";
  const NetrcFile kept = parse_netrc(out);
  size_t at = out.size();
  for (const NetrcItem& item : kept.items) {
    if (item.kind == NetrcItem::Kind::Default) {
      at = netrc_line_start(out, item.begin);
      break;
    }
  }
  if (at == out.size() && !out.empty() && out.back() != '\n' && out.back() != '\r') {
    line = "\n" + entry_line(host, login, key);
  }
  out.insert(at, line);

  // The new line must read as the one entry of its host, and everything else as before: a quote
  // left open, a word waiting for its value or a comment that now reads otherwise would change
  // what a user's entry says.
  const NetrcFile after = parse_netrc(out);
  const HostEntries now = host_entries(after, out, host, {netrc_record(host, login, key)});
  if (after.error || !now.ours || now.others ||
      !same_items_but_ours(before, old.ours, after, now.ours)) {
    return {"", NetrcRefusal{NetrcRefusal::Kind::Unplaceable, ""}};
  }
  return {std::move(out), std::nullopt};
}

NetrcRemoval netrc_remove_machine(std::string_view text, std::string_view host,
                                  const NetrcRecords& records) {
  NetrcRemoval removal;
  const NetrcFile before = parse_netrc(text);
  if (before.error) {
    removal.refusal = unreadable(*before.error);
    return removal;
  }
  const HostEntries found = host_entries(before, text, host, records);
  removal.users_entry = found.others;
  if (!found.ours) return removal;
  std::string out = without_line(text, before.items[*found.ours]);
  const NetrcFile after = parse_netrc(out);
  if (after.error || !same_items_but_ours(before, found.ours, after, std::nullopt)) {
    removal.refusal = NetrcRefusal{NetrcRefusal::Kind::Unplaceable, ""};
    return removal;
  }
  removal.text = std::move(out);
  return removal;
}

std::vector<std::string> netrc_recorded_hosts(std::string_view text, const NetrcRecords& records) {
  std::vector<std::string> hosts;
  const NetrcFile file = parse_netrc(text);
  for (const NetrcItem& item : file.items) {
    const bool ours = std::any_of(records.begin(), records.end(), [&](const NetrcRecord& r) {
      return is_recorded_entry(item, text, r);
    });
    if (ours && std::find(hosts.begin(), hosts.end(), item.name) == hosts.end())
      hosts.push_back(item.name);
  }
  return hosts;
}

void check_netrc_word(std::string_view what, std::string_view value) {
  if (!netrc_word(value)) {
    throw base::ChainedError("the MLflow " + std::string(what) +
                             " is empty or holds white space, a quotation mark, a backslash or a "
                             "control character, which a netrc entry can't hold");
  }
}

void check_netrc_host(std::string_view host) {
  const std::string shown = one_line(base::debug_quote(host));
  for (std::string_view word : kNetrcKeywords) {
    if (base::ascii_iequals(host, word))
      throw base::ChainedError("the hub's MLflow host " + shown +
                               " is a netrc keyword, not a host name");
  }
  if (!is_host_name(host))
    throw base::ChainedError("the hub's MLflow host " + shown + " is not a host name");
}

std::string netrc_refusal_error(const NetrcRefusal& refusal, const fs::path& path,
                                std::string_view host) {
  std::string message = netrc_refusal_message(refusal, path, host) + "; nothing was changed";
  if (refusal.kind == NetrcRefusal::Kind::UsersEntry)
    message +=
        " (if vorb wrote it with another configuration folder, run `vorb mlflow logout` with that "
        "folder: it takes the line out and revokes its key; if an older vorb wrote it, remove that "
        "line and run the command again)";
  return message;
}

namespace {

// Refuses, unchanged, a netrc at `target` that write_netrc could not replace now: its lock can't be
// taken, or no file can be made beside it.
void check_netrc_replaceable(const fs::path& target) {
  // A folder still to be made is made, and its files written, when the key is written.
  std::error_code ec;
  if (!fs::is_directory(target.parent_path(), ec)) return;
  const base::FileLock lock = lock_netrc(target);
  base::with_context("writing " + target.string(), [&] { base::check_rewritable(target); });
}

// A refusal of the file itself says that nothing was changed, as the other refusals do.
template <typename Check>
void nothing_changed(Check&& check) {
  try {
    check();
  } catch (const base::Interrupted&) {
    throw;
  } catch (const base::ChainedError& e) {
    throw base::ChainedError(e.display() + "; nothing was changed");
  }
}

struct CheckedNetrc {
  NetrcText netrc;
  fs::path target;  // the file a write replaces
};

// The netrc and the file a write replaces, refused as netrc_check_upsert says, but for its entries
// and for what only taking the lock shows.
CheckedNetrc check_netrc_file(const core::EnvLookup& env) {
  const fs::path path = netrc_path(env);
  const fs::path file =
      base::with_context("reading " + path.string(), [&] { return base::follow_symlinks(path); });
  nothing_changed([&] { base::refuse_irregular_file(file); });
  NetrcText netrc = read_netrc(env);
  fs::path target = netrc_write_target(netrc.path);
  const auto snapshot = base::with_context("reading " + path.string(),
                                           [&] { return base::read_regular_file(target); });
  if (snapshot) nothing_changed([&] { base::check_replaceable(target, *snapshot); });
  // The lock is taken once the key exists: a lock file that would be refused then is refused now.
  nothing_changed([&] { check_lock_file(netrc_lock_path(target)); });
  return {std::move(netrc), std::move(target)};
}

}  // namespace

void netrc_check_upsert(std::string_view host, const NetrcRecords& records,
                        const core::EnvLookup& env) {
  const CheckedNetrc checked = check_netrc_file(env);
  // Any login and key that pass check_netrc_word place alike.
  NetrcUpsert upsert = netrc_with_machine(checked.netrc.text, records, host, "vorb", "vorb");
  if (upsert.refusal)
    throw base::ChainedError(netrc_refusal_error(*upsert.refusal, checked.netrc.path, host));
  nothing_changed([&] { check_netrc_replaceable(checked.target); });
}

void netrc_check_writable(const core::EnvLookup& env) {
  const CheckedNetrc checked = check_netrc_file(env);
  nothing_changed([&] { check_netrc_replaceable(checked.target); });
}

NetrcUpserted netrc_upsert(std::string_view host, std::string_view login, std::string_view key,
                           const NetrcRecords& records, const core::EnvLookup& env) {
  check_netrc_word("host", host);
  check_netrc_word("login", login);
  check_netrc_word("key", key);
  const fs::path path = netrc_path(env);
  std::optional<std::string> refusal;
  const base::SecretRewrite rewrite =
      write_netrc(path, [&](std::string_view text) -> std::optional<std::string> {
        NetrcUpsert upsert = netrc_with_machine(text, records, host, login, key);
        refusal.reset();
        if (!upsert.refusal) return std::move(upsert.text);
        refusal = netrc_refusal_error(*upsert.refusal, path, host);
        return std::nullopt;
      });
  if (refusal) throw base::ChainedError(*refusal);
  return {path, rewrite.tightened_from};
}

}  // namespace vorb::cli
