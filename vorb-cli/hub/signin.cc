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

// GET /me with `client`, read as a /me answer. A sign-in's poll is sent once (`resend` Never): the
// one that the hub answers first after the approval is where its token comes into use.
MeAnswer ask_me(const client::HubClient& client, client::Resend resend = client::Resend::Allowed) {
  return client::read_answer(
      client::hub_json_request(client, client::Method::Get, "/me", std::nullopt, resend), read_me);
}

// Why a sign-in's token is revoked: its approval was not seen, or it was and it could not be saved.
enum class Unsaved { PollFailed, SaveFailed };

// The token of a sign-in that could not be saved is revoked, so that the hub keeps no token vorb
// forgot; one that can't be revoked is named, with where to revoke it.
void revoke_unsaved_sign_in(const base::Url& hub, const std::string& secret,
                            const std::string& machine, Unsaved why) {
  try {
    if (revoke_token(hub, secret) == Revocation::Revoked) {
      print_note("the new sign-in token was revoked again; the saved login stays as it was");
      return;
    }
  } catch (const HubError& e) {
    // A token the hub does not take was never approved, or is gone already; a code still waiting
    // can be approved yet, which makes a token that nobody holds.
    if (e.kind() == HubError::Kind::Unauthorized) {
      if (why == Unsaved::PollFailed) {
        print_warning("the sign-in's code should not be approved now: its token \"vorb CLI on " +
                      one_line(machine) + "\" would be made for nobody; if it was, see " +
                      tokens_page(hub) + ", and revoke it there");
      }
      return;
    }
  } catch (const base::ChainedError&) {
  }
  const std::string name = "\"vorb CLI on " + one_line(machine) + "\"";
  print_warning((why == Unsaved::SaveFailed
                     ? "the new sign-in token " + name + " could not be saved or revoked"
                     : "if the code was approved, its sign-in token " + name +
                           " may be valid, and vorb could not revoke it") +
                "; see " + tokens_page(hub) + ", and revoke it there if it is listed");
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
  std::string key = hub_url_key(hub);
  // The hub makes the token once the user approves it: a folder that could not save it refuses the
  // sign-in before that.
  check_credentials_writable();
  std::string secret = make_signin_secret();
  std::string machine = machine_name();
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
      me = ask_me(polling, client::Resend::Never);
      break;
    } catch (const HubError& e) {
      if (e.kind() != HubError::Kind::Unauthorized) {
        // The code may have been approved before the poll failed.
        revoke_unsaved_sign_in(hub, secret, machine, Unsaved::PollFailed);
        throw client::hub_error_context(e, "checking the sign-in");
      }
    }
  }
  std::string login = me_login(me);

  // The new token is saved, and the one it replaces put on record, in one write: the previous
  // token keeps working until then, and stays on record until the hub confirms its revocation
  // (revoke_pending below, or the next command that signs in here when that fails or is cut off).
  SignInKeys keys;
  try {
    edit_credentials([&](Credentials& credentials) {
      if (auto it = credentials.hubs.find(key);
          it != credentials.hubs.end() && it->second.token != secret)
        add_pending(credentials,
                    pending_token(key, it->second.login, it->second.token, std::nullopt));
      keys = save_sign_in(credentials, key, secret, login);
    });
  } catch (const base::ChainedError& e) {
    // A write can fail after the file already holds it (another program rewrote the file as vorb
    // put its version in place): a token that is saved is kept, not revoked.
    bool saved = false;
    try {
      const Credentials now = load_credentials();
      const auto it = now.hubs.find(key);
      saved = it != now.hubs.end() && it->second.token == secret;
    } catch (const base::ChainedError&) {
    }
    if (!saved) {
      revoke_unsaved_sign_in(hub, secret, machine, Unsaved::SaveFailed);
      throw;
    }
    print_warning("the new sign-in token was saved, but " + e.display());
  }
  // The MLflow key belongs to the account that made it: another account's key waits, on record,
  // for that account to sign in again, since no token of this one can revoke it.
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
  return {key, login, PendingRevocation::Kind::Token, id, token};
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
