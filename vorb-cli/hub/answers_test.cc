/*
 * Checks each reader of the hub's answers against JSON texts, both the values it reads and the
 * refusals it gives. Each test hands check() a lambda that renders a reader's result as one line,
 * together with answers and the lines expected for them. read() parses the text and runs the
 * lambda, turning a base::JsonError from either step into "error: " followed by its display text.
 * The line and column in that text point into the answer text. Any other exception escapes and
 * fails the test.
 */
#include "vorb-cli/hub/answers.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorb::cli {
namespace {

// What a reader made of an answer, as one line of text, or the error it refused it with.
using Shown = std::function<std::string(const base::JsonValue&)>;
// Parsing and reading share one try, so a malformed text and a refused answer both show as an
// error line.
std::string read(const Shown& shown, std::string_view text) {
  try {
    return shown(base::parse_json(text));
  } catch (const base::JsonError& e) {
    return "error: " + e.display();
  }
}

std::string or_none(const std::optional<std::string>& text) { return text.value_or("<none>"); }

struct Case {
  const char* answer;
  const char* shown;
};

void check(const Shown& shown, const std::vector<Case>& cases) {
  // The answer is streamed with a failure so the message names the case.
  for (const Case& c : cases) EXPECT_EQ(read(shown, c.answer), c.shown) << c.answer;
}

// "?" and the other fallbacks stand only for members that are absent or null; a member of the
// wrong kind, an answer of the wrong kind and a member given twice are refused.
TEST(MeAnswer, LoginAdminAndTokenId) {
  check(
      [](const base::JsonValue& v) {
        MeAnswer me = read_me(v);
        // "user " shows a non-null user object, so {"user":{}} renders "user ?" and is told apart
        // from a null user. " admin" appears only when true, and the token id only when given.
        return std::string(me.has_user ? "user " : "") + me_login(me) +
               (me.is_admin ? " admin" : "") +
               (me.token_id ? " " + std::to_string(*me.token_id) : "");
      },
      {
          {R"({"user":{"login":"alice","is_admin":false},"token_id":42})", "user alice 42"},
          {R"({"user":{"login":"root","is_admin":true},"extra":[1]})", "user root admin"},
          {R"({"token_id":-3})", "? -3"},
          {R"({"user":null,"token_id":null})", "?"},
          {R"({"user":{"login":null}})", "user ?"},
          {R"({"user":{}})", "user ?"},
          {"null", "error: invalid type: null, expected struct Me at line 1 column 4"},
          {R"(["alice"])", "error: invalid type: sequence, expected struct Me at line 1 column 9"},
          {R"("alice")",
           "error: invalid type: string \"alice\", expected struct Me at line 1 column 7"},
          {R"({"user":"alice"})",
           "error: invalid type: string \"alice\", expected struct User at line 1 column 15"},
          {R"({"user":{"login":7}})",
           "error: invalid type: integer `7`, expected a string at line 1 column 19"},
          {R"({"user":{"login":"root","is_admin":"true"}})",
           "error: invalid type: string \"true\", expected a boolean at line 1 column 41"},
          {R"({"token_id":1.5})",
           "error: invalid type: floating point `1.5`, expected i64 at line 1 column 16"},
          {R"({"token_id":18446744073709551615})",
           "error: invalid value: integer `18446744073709551615`, expected i64 at line 1 column "
           "33"},
          {R"({"user":{"login":"alice","login":"mallory"}})",
           "error: duplicate field `login` at line 1 column 32"},
          {R"({"user":{"login":"a"},"user":{"login":"b"}})",
           "error: duplicate field `user` at line 1 column 28"},
      });
}

// The cases walk every route of expires_in. 30 and 0 are kept. An absent value, -5 and 12.5 fall
// back to 600. The largest unsigned 64-bit value is capped to the largest i64, and a string is
// refused by the f64 check.
TEST(SignInStart, CodeAddressAndExpiry) {
  check(
      [](const base::JsonValue& v) {
        SignInStart start = read_sign_in_start(v);
        return or_none(start.user_code) + " " + or_none(start.verification_url) + " " +
               std::to_string(start.expires_in);
      },
      {
          {R"({"user_code":"C","verification_url":"u","expires_in":30})", "C u 30"},
          {R"({"user_code":"C","verification_url":"u","expires_in":0})", "C u 0"},
          {R"({"user_code":"C","verification_url":"u"})", "C u 600"},
          {R"({"expires_in":-5})", "<none> <none> 600"},
          {R"({"expires_in":12.5})", "<none> <none> 600"},
          {R"({"expires_in":18446744073709551615})", "<none> <none> 9223372036854775807"},
          {R"({"expires_in":"30"})",
           "error: invalid type: string \"30\", expected f64 at line 1 column 18"},
          {R"({"user_code":5})",
           "error: invalid type: integer `5`, expected a string at line 1 column 15"},
          {"[]", "error: invalid type: sequence, expected struct CliLogin at line 1 column 2"},
      });
}

TEST(KeyAnswer, TokenIdAndExpiry) {
  check(
      [](const base::JsonValue& v) {
        KeyAnswer key = read_key_answer(v);
        // Rethrowing the kept errors, token's first, then id's, then expires_at's, turns a bad
        // member into a refusal even though read_key_answer itself returns normally; the "{}" case
        // shows that no member is required.
        for (const auto& error : {key.token_error, key.id_error, key.expires_error})
          if (error) std::rethrow_exception(error);
        return or_none(key.token) + " " + (key.id ? std::to_string(*key.id) : "<none>") + " " +
               or_none(key.expires_at);
      },
      {
          {R"({"token":"k","id":7,"expires_at":"2027-06-01T00:00:00Z"})",
           "k 7 2027-06-01T00:00:00Z"},
          {R"({"token":"k"})", "k <none> <none>"},
          {"{}", "<none> <none> <none>"},
          {R"({"token":["k"]})",
           "error: invalid type: sequence, expected a string at line 1 column 14"},
          {R"({"token":"k","expires_at":20270601})",
           "error: invalid type: integer `20270601`, expected a string at line 1 column 35"},
      });
}

TEST(PackageList, IndexAndRowsWithTheirFallbacks) {
  check(
      [](const base::JsonValue& v) {
        PackageList list = read_package_list(v);
        std::string out = list.index_url;
        // Each row follows " | ". The second row of the first case, holding only a null owners,
        // shows every fallback: no name, "-", "?" and no owners.
        for (const PackageRow& row : list.packages) {
          out += " | " + or_none(row.name) + " " + row.latest_version + " " + row.read_tier + " [" +
                 row.owners + "]";
        }
        return out;
      },
      {
          {R"({"index_url":"https://h/simple/","packages":[
              {"name":"a","latest_version":"1.0","read_tier":"public","owners":["alice","bob"]},
              {"owners":null}]})",
           "https://h/simple/ | a 1.0 public [alice, bob] | <none> - ? []"},
          {R"({"packages":[]})", ""},
          {"{}", ""},
          {R"({"packages":{}})",
           "error: invalid type: map, expected a sequence at line 1 column 14"},
          {R"({"packages":[{"owners":["alice",3]}]})",
           "error: invalid type: integer `3`, expected a string at line 1 column 34"},
          {R"({"packages":[{"name":"a","name":"b"}]})",
           "error: duplicate field `name` at line 1 column 31"},
          {R"({"packages":["a"]})",
           "error: invalid type: string \"a\", expected struct Package at line 1 column 16"},
      });
}

TEST(ServicesAnswer, RegistryAndMlflow) {
  check(
      [](const base::JsonValue& v) {
        ServicesAnswer services = read_services(v);
        // A registry object without a host still prints "registry", which is how {} is told apart
        // from null. A member given twice is refused even inside a nested object and with
        // different values.
        return std::string(services.has_registry ? "registry " : "") +
               or_none(services.registry_host) + " " + or_none(services.mlflow_url) + " " +
               or_none(services.mlflow_host);
      },
      {
          {R"({"registry":{"host":"r:5000"},"mlflow":{"url":"https://m.test/","host":"m.test"}})",
           "registry r:5000 https://m.test/ m.test"},
          {R"({"registry":{}})", "registry <none> <none> <none>"},
          {R"({"registry":null,"mlflow":null})", "<none> <none> <none>"},
          {R"({"registry":true})",
           "error: invalid type: boolean `true`, expected struct RegistryService at line 1 column "
           "16"},
          {R"({"mlflow":{"url":"u","host":"a","host":"github.com"}})",
           "error: duplicate field `host` at line 1 column 38"},
      });
}

TEST(RegistryCredentials, AccountAndAccess) {
  check(
      [](const base::JsonValue& v) {
        RegistryCredentials c = read_registry_credentials(v);
        // Absent pull and push lists render as "pull: ; push: ".
        return or_none(c.registry) + " " + or_none(c.username) + " " + or_none(c.password) + " (" +
               registry_access_text(c) + ")";
      },
      {
          {R"({"registry":"r","username":"u","password":"p","pull":["a/*","b"],"push":["a/*"]})",
           "r u p (pull: a/*, b; push: a/*)"},
          {R"({"registry":"r"})", "r <none> <none> (pull: ; push: )"},
          {R"({"pull":"a/*"})",
           "error: invalid type: string \"a/*\", expected a sequence at line 1 column 13"},
      });
}

}  // namespace
}  // namespace vorb::cli
