#include "vorb-cli/hub/signin.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "vorb-base/base64.h"
#include "vorb-base/digest.h"
#include "vorb-base/fs.h"
#include "vorb-base/process.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/hub/answers.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-cli/hub/open_browser.h"
#include "vorb-cli/hub/revocation.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

using client::HubError;
using client::Json;

constexpr std::string_view kSecretPrefix = "vorb_cli_";  // nine characters that mark our secrets
constexpr auto kPollInterval = std::chrono::seconds(2);

// The first of the sources that gives a text that is not blank, trimmed.
std::optional<std::string> usable_name(std::optional<std::string> text) {
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  std::string trimmed(base::trim_white_space(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// GET /me with `client`, read as a /me answer.
MeAnswer ask_me(const client::HubClient& client) {
  return client::read_answer(client::hub_json_request(client, client::Method::Get, "/me"), read_me);
}

}  // namespace

std::string make_signin_secret() {
  unsigned char bytes[32];
  for (size_t filled = 0; filled < sizeof bytes;) {
    ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw base::ChainedError("the system random number generator failed");
    filled += static_cast<size_t>(n);
  }
  return std::string(kSecretPrefix) +
         base::base64url_encode(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
}

Json cli_login_request(std::string_view secret, std::string_view machine) {
  Json body = Json::object();
  body["hash"] = base::blake3_hex(secret);
  body["name"] = "vorb CLI on " + std::string(machine);
  body["prefix"] = std::string(secret.substr(0, 13));
  return body;
}

std::string machine_name() {
  if (auto name = usable_name(env_text("HOSTNAME"))) return *name;
  if (auto name = usable_name(env_text("COMPUTERNAME"))) return *name;
  try {
    if (auto name = usable_name(base::read_utf8_file("/etc/hostname"))) return *name;
  } catch (const base::ChainedError&) {
  }
  try {
    auto output = base::run_capture(base::ProcessCommand("hostname").stdin_null());
    if (auto name = usable_name(output.stdout_data)) return *name;
  } catch (const base::ChainedError&) {
  }
  return "this computer";
}

void browser_login(const base::Url& hub, Browser browser) {
  std::string secret = make_signin_secret();
  std::string machine = machine_name();
  std::string key = hub_url_key(hub);
  client::HubClient anonymous = client::build_hub_client(hub, "");

  SignInStart answer;
  try {
    answer =
        client::read_answer(client::hub_json_request(anonymous, client::Method::Post, "/cli/logins",
                                                     cli_login_request(secret, machine)),
                            read_sign_in_start);
  } catch (const HubError& e) {
    throw client::hub_error_context(e, "starting the sign-in at " + key);
  }
  std::string code = required_text(answer.user_code, "no code from the hub");
  std::string url = required_text(answer.verification_url, "no URL from the hub");
  std::int64_t expires_in = answer.expires_in;

  std::string prompt =
      "\n  Open " + one_line(url) + "\n  and approve the code  " + one_line(code) + "\n\n";
  write_stdout(prompt);
  if (browser == Browser::Open) open_browser(url);
  print_dimmed("waiting for approval (Ctrl-C to stop)…");

  client::HubClient polling = client::build_hub_client(hub, secret);
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  // A validity too long for the clock waits for ever rather than wrapping round.
  auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start);
  Clock::time_point deadline = expires_in >= room.count()
                                   ? Clock::time_point::max()
                                   : start + std::chrono::seconds(expires_in);
  MeAnswer me;
  for (;;) {
    if (Clock::now() > deadline)
      throw base::ChainedError("the code expired before it was approved; run `vorb login` again");
    std::this_thread::sleep_for(kPollInterval);
    try {
      me = ask_me(polling);
      break;
    } catch (const HubError& e) {
      if (e.kind() != HubError::Kind::Unauthorized)
        throw client::hub_error_context(e, "checking the sign-in");
    }
  }
  std::string login = me_login(me);

  // From reading the token this sign-in replaces to saving the new one, no other vorb of this
  // configuration changes the saved login: each replaced token is revoked, or put on record.
  SignInKeys keys;
  {
    SecretsLock lock;
    std::optional<Saved> previous;
    {
      const Credentials credentials = load_credentials();
      if (auto it = credentials.hubs.find(key); it != credentials.hubs.end()) previous = it->second;
    }
    std::optional<PendingRevocation> failed;
    if (previous) {
      std::optional<std::int64_t> id;
      try {
        revoke_token(hub, previous->token, &id);
      } catch (const HubError& e) {
        // A token the hub no longer takes is gone already.
        if (e.kind() != HubError::Kind::Unauthorized) {
          failed = pending_token(key, previous->login, previous->token, id);
          print_warning("couldn't revoke the previous sign-in token on " + key + ": " +
                        e.display() + "; " + retry_hint(key));
        }
      }
    }
    // The MLflow key belongs to the account that made it: another account's key waits, on record,
    // for that account to sign in again, since no token of this one can revoke it.
    edit_credentials([&](Credentials& credentials) {
      keys = save_sign_in(credentials, key, secret, login);
      if (failed) add_pending(credentials, *failed);
    });
  }
  if (keys.other_login) {
    print_note("the MLflow key made for " + one_line(*keys.other_login) + " on " + key +
               " stays valid; vorb revokes it when " + one_line(*keys.other_login) +
               " signs in here again and runs `vorb mlflow login` or `vorb mlflow logout`");
  }
  print_ok("logged in to " + key + " as " + one_line(login) + " (saved in " +
           shown_path(credentials_path()) + ")");
  revoke_pending(hub, polling, login);
}

void ensure_login(const base::Url& hub, Browser browser) {
  Credentials credentials = load_credentials();
  std::string key = hub_url_key(hub);
  auto entry = credentials.hubs.find(key);
  if (entry == credentials.hubs.end()) {
    print_note("not logged in to " + key + " yet; signing in");
    browser_login(hub, browser);
    return;
  }
  client::HubClient saved = client::build_hub_client(hub, entry->second.token);
  try {
    if (ask_me(saved).has_user) return;
  } catch (const HubError& e) {
    if (e.kind() != HubError::Kind::Unauthorized)
      throw client::hub_error_context(e, "checking the saved login");
  }
  print_note("the saved login has expired or was revoked; signing in again");
  browser_login(hub, browser);
}

PendingRevocation pending_token(const std::string& key, const std::string& login,
                                const std::string& token, std::optional<std::int64_t> id) {
  return {key, login, PendingRevocation::Kind::Token, id,
          id ? std::nullopt : std::optional<std::string>(token)};
}

Revocation revoke_token(const base::Url& hub, const std::string& token,
                        std::optional<std::int64_t>* id) {
  std::optional<client::HubClient> holder;
  try {
    holder = client::build_hub_client(hub, token);
  } catch (const HubError&) {
    throw;
  } catch (const base::ChainedError& e) {
    throw HubError::http(e.display());
  }
  const MeAnswer me = ask_me(*holder);
  if (!me.token_id) return Revocation::NoTokenId;
  if (id) *id = me.token_id;
  client::hub_request(*holder, client::Method::Delete, "/tokens/" + std::to_string(*me.token_id));
  return Revocation::Revoked;
}

}  // namespace vorb::cli
