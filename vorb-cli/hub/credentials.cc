#include "vorb-cli/hub/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "vorb-base/fs.h"
#include "vorb-base/json_text.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"

namespace vorb::cli {
namespace {

const char* env(const char* name) { return std::getenv(name); }

NetrcRecord read_netrc_record(const base::JsonValue& value) {
  static constexpr base::RecordShape kShape{"NetrcRecord", {"host", "login", "key_digest"}};
  NetrcRecord record;
  std::string* fields[] = {&record.host, &record.login, &record.key_digest};
  std::vector<bool> present = base::read_record(value, kShape, [&](size_t field, const auto& v) {
    *fields[field] = base::read_json_string(v);
  });
  base::require_fields(value, kShape, present, 3);
  return record;
}

Saved read_saved(const base::JsonValue& value) {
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
        if (v.kind == base::JsonValue::Kind::Null) {
          saved.mlflow_netrc.reset();
        } else {
          saved.mlflow_netrc = read_netrc_record(v);
        }
        break;
    }
  });
  base::require_fields(value, kShape, present, 2);
  return saved;
}

}  // namespace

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

Credentials parse_credentials(std::string_view text) {
  static constexpr base::RecordShape kShape{"Credentials", {"hubs"}};
  base::JsonValue value = base::parse_json(text);
  Credentials credentials;
  std::vector<bool> present = base::read_record(value, kShape, [&](size_t, const auto& hubs) {
    if (hubs.kind != base::JsonValue::Kind::Object) base::throw_invalid_type(hubs, "a map");
    credentials.hubs.clear();
    for (const auto& member : hubs.members)
      credentials.hubs.insert_or_assign(member.key, read_saved(member.value));
  });
  base::require_fields(value, kShape, present, 1);
  return credentials;
}

std::string format_credentials(const Credentials& credentials) {
  if (credentials.hubs.empty()) return "{\n  \"hubs\": {}\n}";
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
    if (const auto& record = saved.mlflow_netrc) {
      out += ",\n      \"mlflow_netrc\": {\n        \"host\": ";
      base::append_json_string(out, record->host);
      out += ",\n        \"login\": ";
      base::append_json_string(out, record->login);
      out += ",\n        \"key_digest\": ";
      base::append_json_string(out, record->key_digest);
      out += "\n      }";
    }
    out += "\n    }";
  }
  out += "\n  }\n}";
  return out;
}

Credentials load_credentials() {
  std::filesystem::path path = credentials_path();
  return base::with_context("reading " + path.string(), [&] {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return Credentials{};
    return parse_credentials(base::read_utf8_file(path));
  });
}

void save_credentials(const Credentials& credentials) {
  std::filesystem::path path = credentials_path();
  std::filesystem::path dir = path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw base::ChainedError(ec.message()).context("creating " + dir.string());
  }
  std::filesystem::path temporary = dir / ".credentials.json.tmp";
  // A temporary left by a crashed run is ours to replace; anything else at that name (a symbolic
  // link, a directory, another user's file) makes the exclusive open below fail rather than be
  // written through.
  if (struct stat st;
      ::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    ::unlink(temporary.c_str());
  }
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The mode is exact whatever the umask.
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    throw base::os_error(err).context("writing " + temporary.string());
  }
  std::string text = format_credentials(credentials);
  for (size_t written = 0; written < text.size();) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw base::os_error(err);
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw base::os_error(errno);
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    throw base::os_error(errno).context("writing " + path.string());
}

std::string hub_url_key(const base::Url& hub) { return hub.origin(); }

base::Url resolve_hub_url(const HubArgs& args) {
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
  Credentials credentials = load_credentials();
  auto entry = credentials.hubs.find(hub_url_key(hub));
  if (entry == credentials.hubs.end()) return;
  change(entry->second);
  save_credentials(credentials);
}

}  // namespace

void update_saved(const base::Url& hub, std::optional<std::int64_t> key_id) {
  change_saved(hub, [&](Saved& saved) { saved.mlflow_key_id = key_id; });
}

void update_saved_netrc(const base::Url& hub, std::optional<NetrcRecord> record) {
  change_saved(hub, [&](Saved& saved) { saved.mlflow_netrc = std::move(record); });
}

std::optional<Saved> keep_if_same_login(std::optional<Saved> previous, std::string_view login) {
  if (previous && base::ascii_iequals(previous->login, login)) return previous;
  return std::nullopt;
}

}  // namespace vorb::cli
