/*
 * Turns the hub's parsed JSON answers into the structs that the account, package-index, registry
 * and MLflow commands use. Each public reader calls base::read_record with one of the RecordShape
 * constants below. read_record calls back with the index of each member present in that shape's
 * name list, so every switch or if in the callbacks is keyed to the order of those names. The
 * small helpers read JSON null as not given and otherwise let the base readers throw on a value of
 * the wrong kind. The last two functions check a text once it has been read.
 */
#include "vorb-cli/hub/answers.h"

#include <limits>

#include "vorb-base/error.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

using base::JsonValue;
using base::Positional;
using base::RecordShape;
using base::UnknownFields;

// The first text is the name that errors report, as in "expected struct Me". It is followed by the
// member names, whose positions are the field numbers the readers switch on. Reordering a list
// without changing its switch would read members into the wrong place.
constexpr RecordShape kMe{"Me", {"user", "token_id"}, UnknownFields::Skip, Positional::Refuse};
constexpr RecordShape kUser{"User", {"login", "is_admin"}, UnknownFields::Skip, Positional::Refuse};
constexpr RecordShape kSignInStart{"CliLogin",
                                   {"user_code", "verification_url", "expires_in"},
                                   UnknownFields::Skip,
                                   Positional::Refuse};
constexpr RecordShape kKey{
    "Key", {"token", "id", "expires_at"}, UnknownFields::Skip, Positional::Refuse};
constexpr RecordShape kPackageList{
    "PackageList", {"index_url", "packages"}, UnknownFields::Skip, Positional::Refuse};
constexpr RecordShape kPackage{"Package",
                               {"name", "owners", "latest_version", "read_tier"},
                               UnknownFields::Skip,
                               Positional::Refuse};
constexpr RecordShape kServices{
    "Services", {"registry", "mlflow"}, UnknownFields::Skip, Positional::Refuse};
constexpr RecordShape kRegistryService{
    "RegistryService", {"host"}, UnknownFields::Skip, Positional::Refuse};
constexpr RecordShape kMlflowService{
    "MlflowService", {"url", "host"}, UnknownFields::Skip, Positional::Refuse};
constexpr RecordShape kRegistryCredentials{"RegistryCredentials",
                                           {"registry", "username", "password", "pull", "push"},
                                           UnknownFields::Skip,
                                           Positional::Refuse};

// Only JSON null counts as not given here. An absent member never reaches a callback at all, so
// both end as the struct's default.
bool given(const JsonValue& value) { return value.kind != JsonValue::Kind::Null; }

// Reads `value` by `shape` when it is given (null is not): `read` gets each member present.
void read_optional_record(const JsonValue& value, const RecordShape& shape,
                          const std::function<void(std::size_t, const JsonValue&)>& read) {
  if (given(value)) base::read_record(value, shape, read);
}

std::optional<std::string> optional_text(const JsonValue& value) {
  return base::read_json_optional_string(value);
}

// null gives none; any other value goes to read_json_i64, which refuses a fraction such as 1.5 or
// a number past the i64 range such as 18446744073709551615.
std::optional<std::int64_t> optional_i64(const JsonValue& value) {
  if (!given(value)) return std::nullopt;
  return base::read_json_i64(value);
}

// null gives an empty list, the same as an absent member, so the two can't be told apart
// afterwards.
std::vector<std::string> optional_texts(const JsonValue& value) {
  if (!given(value)) return {};
  return base::read_json_strings(value);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

MeAnswer read_me(const JsonValue& answer) {
  MeAnswer me;
  // Field 1 is token_id; any other field is 0, user.
  base::read_record(answer, kMe, [&](std::size_t field, const JsonValue& value) {
    if (field == 1) {
      me.token_id = optional_i64(value);
      return;
    }
    // has_user is set for any non-null user, even {}. A user of another kind is refused by
    // read_record with "expected struct User". is_admin stays false unless it is given as a
    // boolean.
    me.has_user = given(value);
    read_optional_record(value, kUser, [&](std::size_t user_field, const JsonValue& member) {
      if (user_field == 0) {
        me.login = optional_text(member);
      } else if (given(member)) {
        me.is_admin = base::read_json_bool(member);
      }
    });
  });
  return me;
}

std::string me_login(const MeAnswer& me) { return me.login.value_or("?"); }

SignInStart read_sign_in_start(const JsonValue& answer) {
  SignInStart start;
  base::read_record(answer, kSignInStart, [&](std::size_t field, const JsonValue& value) {
    switch (field) {
      case 0:
        start.user_code = optional_text(value);
        break;
      case 1:
        start.verification_url = optional_text(value);
        break;
      // expires_in takes one of three routes. An unsigned value is capped at the largest i64, so
      // 18446744073709551615 becomes 9223372036854775807. A non-negative signed integer, 0
      // included, is kept as it is. Any other value given goes to read_json_f64 only for its
      // check, so -5 or 12.5 keep 600 while a string throws "expected f64".
      case 2:
        if (value.kind == JsonValue::Kind::Unsigned) {
          constexpr auto kMax =
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
          start.expires_in = static_cast<std::int64_t>(std::min(value.unsigned_integer, kMax));
        } else if (value.kind == JsonValue::Kind::Integer && value.integer >= 0) {
          start.expires_in = value.integer;
        } else if (given(value)) {
          // A negative or fractional number keeps the default; anything but a number is wrong.
          base::read_json_f64(value);
        }
        break;
    }
  });
  return start;
}

KeyAnswer read_key_answer(const JsonValue& answer) {
  KeyAnswer key;
  base::read_record(answer, kKey, [&](std::size_t field, const JsonValue& value) {
    switch (field) {
      case 0:
        // Each member is read in its own try, so a bad token still lets the id be read, and only
        // that member's refusal is kept. Errors raised by read_record itself, such as an answer
        // that is not an object, come from outside these blocks and are thrown at once.
        try {
          key.token = optional_text(value);
        } catch (const base::ChainedError&) {
          key.token_error = std::current_exception();
        }
        break;
      case 1:
        try {
          key.id = optional_i64(value);
        } catch (const base::ChainedError&) {
          key.id_error = std::current_exception();
        }
        break;
      case 2:
        try {
          key.expires_at = optional_text(value);
        } catch (const base::ChainedError&) {
          key.expires_error = std::current_exception();
        }
        break;
    }
  });
  return key;
}

PackageList read_package_list(const JsonValue& answer) {
  PackageList list;
  base::read_record(answer, kPackageList, [&](std::size_t field, const JsonValue& value) {
    if (field == 0) {
      // An index_url given as null also ends as "".
      list.index_url = optional_text(value).value_or("");
      return;
    }
    // A null packages list adds no rows, while any element that is not an object refuses the whole
    // answer.
    if (!given(value)) return;
    base::read_json_array(value, [&](const JsonValue& element) {
      // These are the defaults for members an element lacks. The value_or calls below give the
      // same texts for members that are null, so an absent member and a null one look alike: no
      // name, version "-", tier "?", no owners.
      PackageRow row{std::nullopt, "-", "?", ""};
      base::read_record(element, kPackage, [&](std::size_t member, const JsonValue& v) {
        switch (member) {
          case 0:
            row.name = optional_text(v);
            break;
          case 1:
            row.owners = joined(optional_texts(v));
            break;
          case 2:
            row.latest_version = optional_text(v).value_or("-");
            break;
          case 3:
            row.read_tier = optional_text(v).value_or("?");
            break;
        }
      });
      // Rows are appended as they are read, keeping the answer's order.
      list.packages.push_back(std::move(row));
    });
  });
  return list;
}

ServicesAnswer read_services(const JsonValue& answer) {
  ServicesAnswer services;
  base::read_record(answer, kServices, [&](std::size_t field, const JsonValue& value) {
    if (field == 0) {
      // has_registry is true for any object, {} included, so a registry without a host still
      // counts.
      services.has_registry = given(value);
      // The member index is ignored because kRegistryService names only host.
      read_optional_record(value, kRegistryService, [&](std::size_t, const JsonValue& host) {
        services.registry_host = optional_text(host);
      });
      return;
    }
    // kMlflowService lists url and then host, so member 0 fills the URL and member 1 the host.
    read_optional_record(value, kMlflowService, [&](std::size_t member, const JsonValue& v) {
      (member == 0 ? services.mlflow_url : services.mlflow_host) = optional_text(v);
    });
  });
  return services;
}

RegistryCredentials read_registry_credentials(const JsonValue& answer) {
  // A text stays none when absent or null; pull and push become empty lists then.
  RegistryCredentials credentials;
  base::read_record(answer, kRegistryCredentials, [&](std::size_t field, const JsonValue& value) {
    switch (field) {
      case 0:
        credentials.registry = optional_text(value);
        break;
      case 1:
        credentials.username = optional_text(value);
        break;
      case 2:
        credentials.password = optional_text(value);
        break;
      case 3:
        credentials.pull = optional_texts(value);
        break;
      case 4:
        credentials.push = optional_texts(value);
        break;
    }
  });
  return credentials;
}

std::string registry_access_text(const RegistryCredentials& credentials) {
  return "pull: " + joined(credentials.pull) + "; push: " + joined(credentials.push);
}

// Returns a reference into `text`, so the optional must outlive the result.
const std::string& required_text(const std::optional<std::string>& text, const char* missing) {
  if (!text) throw base::ChainedError(missing);
  return *text;
}

// Returns the argument itself, so a caller can use the check inline; what counts as a bad
// character is has_control's rule.
const std::string& require_plain_text(const std::string& text, std::string_view what) {
  if (has_control(text)) {
    throw base::ChainedError("the " + std::string(what) +
                             " in the hub's answer is malformed (it holds a control or format "
                             "character)");
  }
  return text;
}

}  // namespace vorb::cli
