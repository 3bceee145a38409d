/*
 * Keeps the signed-in state of each hub in one JSON file: the token and login per hub, and the
 * MLflow key id tied to it. The file also holds the netrc records written, keys left behind by a
 * sign-out, and revocations still to be sent. parse_credentials and format_credentials map that
 * file to and from Credentials. load_credentials reads it without a lock, while each write here
 * goes through edit_credentials, which holds SecretsLock and reads, changes and rewrites the file
 * in one step. The forgetting helpers first check a plain load and return without writing when
 * there is nothing to change; the functions taking a Credentials& only change the value they are
 * given.
 */
#include "vorb-cli/hub/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vorb-base/file_lock.h"
#include "vorb-base/fs.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/json_text.h"
#include "vorb-base/secret_file.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

const char* env(const char* name) { return std::getenv(name); }

NetrcRecord read_netrc_record(const base::JsonValue& value) {
  static constexpr base::RecordShape kShape{"NetrcRecord", {"host", "login", "key_digest"}};
  NetrcRecord record;
  // The pointers follow kShape's order, so the field index picks the string to fill; all three
  // members must be present.
  std::string* fields[] = {&record.host, &record.login, &record.key_digest};
  std::vector<bool> present = base::read_record(value, kShape, [&](size_t field, const auto& v) {
    *fields[field] = base::read_json_string(v);
  });
  base::require_fields(value, kShape, present, 3);
  return record;
}

// All three members must be present, and id must fit an i64.
SignedOutKey read_signed_out_key(const base::JsonValue& value) {
  static constexpr base::RecordShape kShape{"SignedOutKey", {"hub", "login", "id"}};
  SignedOutKey key;
  std::vector<bool> present = base::read_record(value, kShape, [&](size_t field, const auto& v) {
    if (field == 0) key.hub = base::read_json_string(v);
    if (field == 1) key.login = base::read_json_string(v);
    if (field == 2) key.id = base::read_json_i64(v);
  });
  base::require_fields(value, kShape, present, 3);
  return key;
}

// The text that names a pending revocation's kind in the file.
constexpr std::string_view kind_name(PendingRevocation::Kind kind) {
  return kind == PendingRevocation::Kind::MlflowKey ? "mlflow" : "token";
}

PendingRevocation read_pending(const base::JsonValue& value) {
  static constexpr base::RecordShape kShape{"PendingRevocation",
                                            {"hub", "login", "kind", "id", "token"}};
  PendingRevocation pending;
  std::vector<bool> present = base::read_record(value, kShape, [&](size_t field, const auto& v) {
    switch (field) {
      case 0:
        pending.hub = base::read_json_string(v);
        break;
      case 1:
        pending.login = base::read_json_string(v);
        break;
      case 2: {
        const std::string kind = base::read_json_string(v);
        if (kind != kind_name(PendingRevocation::Kind::MlflowKey) &&
            kind != kind_name(PendingRevocation::Kind::Token))
          base::throw_invalid_type(v, "`mlflow` or `token`");
        pending.kind =
            kind == "mlflow" ? PendingRevocation::Kind::MlflowKey : PendingRevocation::Kind::Token;
        break;
      }
      case 3:
        pending.id = base::read_json_i64(v);
        break;
      case 4:
        pending.token = base::read_json_string(v);
        break;
    }
  });
  // hub, login and kind are required here; id and token may each be absent.
  base::require_fields(value, kShape, present, 3);
  // Without an id or a token there is nothing to revoke it by.
  if (!pending.id && !pending.token) base::throw_missing_field(value, kShape, 3);
  return pending;
}

// Adds `record` to `records` unless it is there already.
void add_record(std::vector<NetrcRecord>& records, const NetrcRecord& record) {
  if (std::find(records.begin(), records.end(), record) == records.end()) records.push_back(record);
}

// token and login are required, and a null mlflow_key_id means no key. A netrc record found inside
// a hub entry goes into `records`, not into `saved`. format_credentials writes records only in the
// top-level list, so the next save moves such a record there.
Saved read_saved(const base::JsonValue& value, std::vector<NetrcRecord>& records) {
  static constexpr base::RecordShape kShape{"Saved",
                                            {"token", "login", "mlflow_key_id", "mlflow_netrc"}};
  Saved saved;
  std::vector<bool> present = base::read_record(value, kShape, [&](size_t field, const auto& v) {
    switch (field) {
      case 0:
        saved.token = base::read_json_string(v);
        break;
      case 1:
        saved.login = base::read_json_string(v);
        break;
      case 2:
        if (v.kind == base::JsonValue::Kind::Null) {
          saved.mlflow_key_id.reset();
        } else {
          saved.mlflow_key_id = base::read_json_i64(v);
        }
        break;
      case 3:
        if (v.kind != base::JsonValue::Kind::Null) add_record(records, read_netrc_record(v));
        break;
    }
  });
  base::require_fields(value, kShape, present, 2);
  return saved;
}

// The file's bytes read as credentials; text that is not UTF-8 is refused as the file readers do.
Credentials credentials_from_bytes(const std::string& bytes) {
  if (!base::is_valid_utf8(bytes)) throw base::ChainedError("stream did not contain valid UTF-8");
  return parse_credentials(bytes);
}

}  // namespace

// The first variable set wins: VORB_CONFIG_DIR holds the file directly, while the others get a
// vorb directory. XDG_CONFIG_HOME is skipped when empty, but the others are used even then. So an
// empty VORB_CONFIG_DIR gives the bare relative path credentials.json, whose parent is empty; that
// is why the callers below skip creating directories for an empty parent.
std::filesystem::path credentials_path() {
  if (const char* dir = env("VORB_CONFIG_DIR"))
    return std::filesystem::path(dir) / "credentials.json";
  if (const char* dir = env("APPDATA"))
    return std::filesystem::path(dir) / "vorb" / "credentials.json";
  if (const char* dir = env("XDG_CONFIG_HOME"); dir != nullptr && *dir != '\0')
    return std::filesystem::path(dir) / "vorb" / "credentials.json";
  if (const char* home = env("HOME"))
    return std::filesystem::path(home) / ".config" / "vorb" / "credentials.json";
  throw base::ChainedError("HOME isn't set");
}

// hubs is required and must be an object, and null is refused for it too. The three lists may be
// absent or null, which reads as empty. Duplicate signed-out keys, pending revocations and netrc
// records are dropped, keeping the first.
Credentials parse_credentials(std::string_view text) {
  static constexpr base::RecordShape kShape{
      "Credentials", {"hubs", "mlflow_netrc", "mlflow_signed_out", "revoke_pending"}};
  base::JsonValue value = base::parse_json(text);
  Credentials credentials;
  std::vector<NetrcRecord> listed, in_hubs;
  std::vector<bool> present = base::read_record(value, kShape, [&](size_t field, const auto& v) {
    if (field == 3) {
      credentials.pending.clear();
      if (v.kind == base::JsonValue::Kind::Null) return;
      base::read_json_array(
          v, [&](const base::JsonValue& item) { add_pending(credentials, read_pending(item)); });
      return;
    }
    if (field == 2) {
      credentials.signed_out_keys.clear();
      if (v.kind == base::JsonValue::Kind::Null) return;
      base::read_json_array(v, [&](const base::JsonValue& key) {
        SignedOutKey read = read_signed_out_key(key);
        if (std::find(credentials.signed_out_keys.begin(), credentials.signed_out_keys.end(),
                      read) == credentials.signed_out_keys.end())
          credentials.signed_out_keys.push_back(std::move(read));
      });
      return;
    }
    if (field == 1) {
      if (v.kind == base::JsonValue::Kind::Null) return;
      base::read_json_array(
          v, [&](const base::JsonValue& record) { add_record(listed, read_netrc_record(record)); });
      return;
    }
    if (v.kind != base::JsonValue::Kind::Object) base::throw_invalid_type(v, "a map");
    credentials.hubs.clear();
    in_hubs.clear();
    for (const auto& member : v.members)
      credentials.hubs.insert_or_assign(member.key, read_saved(member.value, in_hubs));
  });
  // The top-level netrc list comes first, followed by records found in hub entries that it does
  // not already list. For example, a record listed both at the top and in a hub entry appears
  // once, in its top-level place.
  credentials.netrc_entries = std::move(listed);
  for (const NetrcRecord& record : in_hubs) add_record(credentials.netrc_entries, record);
  base::require_fields(value, kShape, present, 1);
  return credentials;
}

namespace {

// Appends `,\n  "name": [...]` with one object per item, indented as the rest of the file, unless
// `items` is empty; `write_members` appends an item's members, each after the first preceded by
// ",\n      ".
template <class T, class WriteMembers>
void append_record_list(std::string& out, std::string_view name, const std::vector<T>& items,
                        WriteMembers write_members) {
  // An empty list writes no member at all, which parse_credentials reads the same as an empty one.
  if (items.empty()) return;
  out += ",\n  \"";
  out += name;
  out += "\": [";
  for (size_t i = 0; i < items.size(); ++i) {
    // Each object opens on its own line; write_members then adds the members at the six-space
    // indent.
    out += i == 0 ? "\n    {\n      " : ",\n    {\n      ";
    write_members(items[i]);
    out += "\n    }";
  }
  out += "\n  ]";
}

}  // namespace

// hubs is always written, as "{}" when there are none, because parse_credentials requires it.
// Optional members, namely mlflow_key_id and a pending revocation's id or token, are left out when
// absent, which reads back as absent.
std::string format_credentials(const Credentials& credentials) {
  std::string out = "{\n  \"hubs\": {";
  bool first = true;
  for (const auto& [key, saved] : credentials.hubs) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    base::append_json_string(out, key);
    out += ": {\n      \"token\": ";
    base::append_json_string(out, saved.token);
    out += ",\n      \"login\": ";
    base::append_json_string(out, saved.login);
    if (saved.mlflow_key_id)
      out += ",\n      \"mlflow_key_id\": " + std::to_string(*saved.mlflow_key_id);
    out += "\n    }";
  }
  out += credentials.hubs.empty() ? "}" : "\n  }";
  append_record_list(out, "mlflow_netrc", credentials.netrc_entries,
                     [&](const NetrcRecord& record) {
                       out += "\"host\": ";
                       base::append_json_string(out, record.host);
                       out += ",\n      \"login\": ";
                       base::append_json_string(out, record.login);
                       out += ",\n      \"key_digest\": ";
                       base::append_json_string(out, record.key_digest);
                     });
  append_record_list(out, "mlflow_signed_out", credentials.signed_out_keys,
                     [&](const SignedOutKey& key) {
                       out += "\"hub\": ";
                       base::append_json_string(out, key.hub);
                       out += ",\n      \"login\": ";
                       base::append_json_string(out, key.login);
                       out += ",\n      \"id\": " + std::to_string(key.id);
                     });
  append_record_list(out, "revoke_pending", credentials.pending,
                     [&](const PendingRevocation& pending) {
                       out += "\"hub\": ";
                       base::append_json_string(out, pending.hub);
                       out += ",\n      \"login\": ";
                       base::append_json_string(out, pending.login);
                       out += ",\n      \"kind\": ";
                       base::append_json_string(out, kind_name(pending.kind));
                       if (pending.id) out += ",\n      \"id\": " + std::to_string(*pending.id);
                       if (pending.token) {
                         out += ",\n      \"token\": ";
                         base::append_json_string(out, *pending.token);
                       }
                     });
  out += "\n}";
  return out;
}

Credentials load_credentials() {
  std::filesystem::path path = credentials_path();
  // When read_regular_file gives nothing, the result is an empty Credentials. Any error from
  // reading or parsing carries "reading <path>". No lock is taken, so an edit running in another
  // process may land before or after this read.
  return base::with_context("reading " + path.string(), [&] {
    const std::optional<base::FileSnapshot> file = base::read_regular_file(path);
    if (!file) return Credentials{};
    return credentials_from_bytes(file->bytes);
  });
}

namespace {

// How deep this process is in SecretsLock holders; the first one holds the file lock.
int lock_depth = 0;
// Holds a value only while lock_depth is above zero; resetting it releases the file lock.
std::optional<base::FileLock> held_lock;

}  // namespace

SecretsLock::SecretsLock() {
  // A nested holder only counts up: the outer holder's lock already covers it, and its destructor
  // counts down again.
  if (lock_depth++ > 0) return;
  try {
    const std::filesystem::path path = credentials_path();
    const std::filesystem::path dir = path.parent_path();
    // The lock file sits beside the credentials file, so their directory must exist first; an
    // empty parent means the current directory.
    if (!dir.empty()) {
      base::with_context("creating " + dir.string(), [&] { base::make_directories(dir); });
    }
    const std::filesystem::path lock = dir / "credentials.lock";
    try {
      // The lock holds no secret, but it sits beside one: only its owner may open it.
      held_lock.emplace(lock, std::chrono::minutes(2), 0600);
      // A lock file whose mode had to be tightened is reported with kLockBesideSecret.
      if (auto from = held_lock->tightened_from())
        print_mode_tightened(lock, *from, kLockBesideSecret);
    } catch (const base::LockHeld& e) {
      // The holder's process id is shown when e.holder() gives one.
      const std::string holder = e.holder() ? " (process " + std::to_string(*e.holder()) + ")" : "";
      throw base::ChainedError("another vorb" + holder + " is changing " + path.string() +
                               " or the netrc; run the command again once it has finished");
    } catch (const base::Interrupted&) {
      throw;
    } catch (base::ChainedError& e) {
      throw std::move(e.context("locking " + lock.string()));
    }
  } catch (...) {
    // A constructor that throws never reaches the destructor, so the count taken above is given
    // back here.
    --lock_depth;
    throw;
  }
}

SecretsLock::~SecretsLock() {
  // Only the last holder to leave releases the file lock.
  if (--lock_depth == 0) held_lock.reset();
}

void edit_credentials(const std::function<void(Credentials&)>& change) {
  // The lock is taken before the file is read, and the read happens inside rewrite_secret_file, so
  // no other vorb process can change the file between this read and the write.
  SecretsLock lock;
  const std::filesystem::path path = credentials_path();
  const std::filesystem::path dir = path.parent_path();
  if (!dir.empty()) {
    base::with_context("creating " + dir.string(), [&] { base::make_directories(dir); });
  }
  base::remove_stale_secret_temporaries(path);
  const base::SecretRewrite rewrite = base::with_context("writing " + path.string(), [&] {
    // `current` is none when there is no file yet, so `change` starts from an empty Credentials;
    // the callback returns the whole new text.
    return base::rewrite_secret_file(path, [&](const std::optional<std::string>& current) {
      Credentials credentials;
      if (current) {
        credentials = base::with_context("reading " + path.string(),
                                         [&] { return credentials_from_bytes(*current); });
      }
      change(credentials);
      return std::optional<std::string>(format_credentials(credentials));
    });
  });
  if (rewrite.tightened_from)
    print_mode_tightened(path, *rewrite.tightened_from, holds_secret("tokens"));
}

// Checks that the file could be rewritten without writing it. The load refuses a file that can't
// be read or parsed, and its value is not used.
void check_credentials_writable() {
  SecretsLock lock;
  const std::filesystem::path path = credentials_path();
  load_credentials();
  base::with_context("writing " + path.string(), [&] {
    if (const auto file = base::read_regular_file(path)) base::check_replaceable(path, *file);
    base::check_rewritable(path);
  });
}

void save_credentials(const Credentials& credentials) {
  // Replaces the whole content, still under the lock and the rewrite of edit_credentials.
  edit_credentials([&](Credentials& saved) { saved = credentials; });
}

// Hubs are keyed by origin, so two URLs of one hub that differ only in path share an entry.
std::string hub_url_key(const base::Url& hub) { return hub.origin(); }

base::Url resolve_hub_url(const HubArgs& args) {
  // An explicit hub wins. Otherwise a file with exactly one saved hub gives that hub, and none or
  // several give the built-in default.
  if (args.hub) return *args.hub;
  Credentials credentials = load_credentials();
  if (credentials.hubs.size() == 1) {
    try {
      return base::Url::parse(credentials.hubs.begin()->first);
    } catch (const base::UrlError& e) {
      throw client::url_error_with_context(e, "the saved hub URL");
    }
  }
  return base::Url::parse(VORB_DEFAULT_HUB);
}

client::HubClient make_signed_in_client(const base::Url& hub,
                                        const std::optional<std::string>& explicit_token) {
  // An explicit token skips the file, which is then not read at all.
  if (explicit_token) return client::build_hub_client(hub, *explicit_token);
  Credentials credentials = load_credentials();
  std::string key = hub_url_key(hub);
  auto entry = credentials.hubs.find(key);
  if (entry == credentials.hubs.end())
    throw base::ChainedError("not logged in to " + key + "; run `vorb login`");
  return client::build_hub_client(hub, entry->second.token);
}

namespace {

// Loads the file, changes the hub's entry with `change` and saves it; no entry: nothing is written.
template <typename Change>
void change_saved(const base::Url& hub, Change&& change) {
  // The first check reads without the lock and saves a write when there is no entry. The entry is
  // looked up again inside the edit because the file may have changed in between.
  if (!load_credentials().hubs.contains(hub_url_key(hub))) return;
  edit_credentials([&](Credentials& credentials) {
    auto entry = credentials.hubs.find(hub_url_key(hub));
    if (entry != credentials.hubs.end()) change(entry->second);
  });
}

}  // namespace

void update_saved(const base::Url& hub, std::optional<std::int64_t> key_id) {
  // nullopt clears the saved key id.
  change_saved(hub, [&](Saved& saved) { saved.mlflow_key_id = key_id; });
}

void forget_mlflow_key(const base::Url& hub, std::int64_t key_id) {
  const std::string key = hub_url_key(hub);
  const Credentials now = load_credentials();
  auto entry = now.hubs.find(key);
  // The id is cleared only while it is still the hub's key, so a newer key saved meanwhile is
  // kept; forgetting 5, for example, leaves a saved 6 alone.
  const bool saved = entry != now.hubs.end() && entry->second.mlflow_key_id == key_id;
  const bool signed_out =
      std::any_of(now.signed_out_keys.begin(), now.signed_out_keys.end(),
                  [&](const SignedOutKey& k) { return k.hub == key && k.id == key_id; });
  if (!saved && !signed_out) return;
  edit_credentials([&](Credentials& credentials) {
    auto it = credentials.hubs.find(key);
    if (it != credentials.hubs.end() && it->second.mlflow_key_id == key_id)
      it->second.mlflow_key_id.reset();
    std::erase_if(credentials.signed_out_keys,
                  [&](const SignedOutKey& k) { return k.hub == key && k.id == key_id; });
  });
}

void sign_out(Credentials& credentials, const std::string& key) {
  auto entry = credentials.hubs.find(key);
  if (entry == credentials.hubs.end()) return;
  // The hub's MLflow key id is kept in signed_out_keys with its login, so it can come back on a
  // later sign-in of that login. A hub not in the map is left as it is.
  if (entry->second.mlflow_key_id) {
    SignedOutKey kept{key, entry->second.login, *entry->second.mlflow_key_id};
    if (std::find(credentials.signed_out_keys.begin(), credentials.signed_out_keys.end(), kept) ==
        credentials.signed_out_keys.end())
      credentials.signed_out_keys.push_back(std::move(kept));
  }
  credentials.hubs.erase(entry);
}

SignInKeys save_sign_in(Credentials& credentials, const std::string& key, const std::string& token,
                        const std::string& login) {
  SignInKeys keys;
  std::optional<Saved> previous;
  if (auto it = credentials.hubs.find(key); it != credentials.hubs.end()) previous = it->second;
  // There are three cases. The same login, compared ignoring ASCII case, keeps its key. Another
  // login with a key is signed out and named in other_login. Another login without a key is simply
  // overwritten. For example, a hub saved for login x with key 5 and signed into as y returns
  // other_login x and keeps {hub, x, 5} on record, and a later sign-in as X takes 5 back.
  if (auto kept = keep_if_same_login(previous, login)) {
    keys.mlflow_key_id = kept->mlflow_key_id;
  } else if (previous && previous->mlflow_key_id) {
    keys.other_login = previous->login;
    sign_out(credentials, key);
  }
  // A key of this login from before it signed out comes back to it, unless it has one already
  // (then the signed-out one stays on record).
  auto same = std::find_if(
      credentials.signed_out_keys.begin(), credentials.signed_out_keys.end(),
      [&](const SignedOutKey& k) { return k.hub == key && base::ascii_iequals(k.login, login); });
  if (!keys.mlflow_key_id && same != credentials.signed_out_keys.end()) {
    keys.mlflow_key_id = same->id;
    credentials.signed_out_keys.erase(same);
  }
  // The token and login are replaced in every case.
  credentials.hubs[key] = Saved{token, login, keys.mlflow_key_id};
  return keys;
}

void add_pending(Credentials& credentials, const PendingRevocation& revocation) {
  // An equal revocation is kept only once.
  if (std::find(credentials.pending.begin(), credentials.pending.end(), revocation) ==
      credentials.pending.end())
    credentials.pending.push_back(revocation);
}

std::vector<PendingRevocation> pending_for(const Credentials& credentials, std::string_view key,
                                           std::string_view login) {
  std::vector<PendingRevocation> found;
  for (const PendingRevocation& pending : credentials.pending) {
    // A revocation with a token is returned for any login of the hub, while one without a token is
    // returned only for a login equal to `login` ignoring ASCII case.
    if (pending.hub == key && (pending.token || base::ascii_iequals(pending.login, login)))
      found.push_back(pending);
  }
  return found;
}

void forget_pending(const PendingRevocation& revocation) {
  const Credentials now = load_credentials();
  // Loads first and skips the write when the revocation is not listed; every equal entry is then
  // erased.
  if (std::find(now.pending.begin(), now.pending.end(), revocation) == now.pending.end()) return;
  edit_credentials([&](Credentials& credentials) { std::erase(credentials.pending, revocation); });
}

void retire_mlflow_keys(Credentials& credentials, const std::string& key, const std::string& login,
                        const std::vector<std::int64_t>& ids) {
  // Each id leaves the hub's entry, when it is the saved key, and the signed-out keys. It is then
  // queued as an MlflowKey revocation without a token, so pending_for returns it only for this
  // login.
  for (const std::int64_t id : ids) {
    if (auto it = credentials.hubs.find(key);
        it != credentials.hubs.end() && it->second.mlflow_key_id == id)
      it->second.mlflow_key_id.reset();
    std::erase_if(credentials.signed_out_keys,
                  [&](const SignedOutKey& k) { return k.hub == key && k.id == id; });
    add_pending(credentials, {key, login, PendingRevocation::Kind::MlflowKey, id, std::nullopt});
  }
}

void record_netrc_entry(const NetrcRecord& record) {
  // Adds the record unless an equal one is listed already.
  edit_credentials(
      [&](Credentials& credentials) { add_record(credentials.netrc_entries, record); });
}

void forget_netrc_entry(const NetrcRecord& record) {
  edit_credentials(
      [&](Credentials& credentials) { std::erase(credentials.netrc_entries, record); });
}

void forget_netrc_entries(std::string_view host, const std::optional<NetrcRecord>& keep) {
  edit_credentials([&](Credentials& credentials) {
    // Keeps records of other hosts and the one equal to `keep`; with no `keep`, every record of
    // `host` is removed.
    std::erase_if(credentials.netrc_entries,
                  [&](const NetrcRecord& record) { return record.host == host && record != keep; });
  });
}

std::optional<Saved> keep_if_same_login(std::optional<Saved> previous, std::string_view login) {
  // Keeps `previous` only when its login matches ignoring ASCII case; none stays none.
  if (previous && base::ascii_iequals(previous->login, login)) return previous;
  return std::nullopt;
}

}  // namespace vorb::cli
