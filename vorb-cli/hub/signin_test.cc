/*
 * Tests the sign-in helpers: the secret's shape, the request body that starts a sign-in, the order
 * in which machine_name reads the environment, and ensure_login against a fake hub. The
 * EnsureLogin fixture points VORB_CONFIG_DIR at a directory of its own, saves a token for the fake
 * hub there, and puts the variable back afterwards. Its ensure() runs one login with both output
 * streams captured. It returns what went to standard error, followed by the error's text if one
 * was thrown. Each test then reads hub_.requests() to check which calls reached the hub, in what
 * order and with which authorization header.
 */
#include "vorb-cli/hub/signin.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vorb-base/base64.h"
#include "vorb-base/digest.h"
#include "vorb-base/test_dir.h"
#include "vorb-cli/hub/credentials.h"
#include "vorb-client/fake_hub_fixture.h"

namespace vorb::cli {
namespace {

TEST(SignInSecret, FixedPrefixThenFortyThreeBase64urlCharacters) {
  std::string a = make_signin_secret();
  std::string b = make_signin_secret();
  // Two calls must differ, so the secret cannot be a constant.
  EXPECT_NE(a, b);
  for (const std::string& secret : {a, b}) {
    // 9 characters of prefix plus 43 of unpadded Base64url; 43 × 6 = 258 bits, which carry the 32
    // bytes (256 bits) checked below.
    ASSERT_EQ(secret.size(), 52u);
    EXPECT_EQ(secret.substr(0, 9), "vorb_cli_");
    auto decoded = base::base64url_decode(secret.substr(9));
    ASSERT_TRUE(decoded.has_value()) << secret;
    EXPECT_EQ(decoded->size(), 32u);
  }
}

TEST(SignInSecret, RequestHashesTheWholeSecretAndSortsItsKeys) {
  // Forty-three 'A's make a secret of the real length, 52 characters.
  std::string secret = "vorb_cli_" + std::string(43, 'A');
  client::Json body = cli_login_request(secret, "box");
  // dump() writes the keys in sorted order; the prefix is the first 13 characters, that is
  // "vorb_cli_" and four 'A's.
  EXPECT_EQ(body.dump(), R"({"hash":")" + base::blake3_hex(secret) +
                             R"(","name":"vorb CLI on box","prefix":"vorb_cli_AAAA"})");
}

TEST(MachineName, EnvironmentFirstTrimmedAndBlankSkipped) {
  const char* old_host = std::getenv("HOSTNAME");
  std::string saved_host = old_host ? old_host : "";
  // A HOSTNAME of only white space is skipped, so the trimmed COMPUTERNAME is expected.
  setenv("HOSTNAME", "  \t", 1);
  setenv("COMPUTERNAME", " desk-3\n", 1);
  EXPECT_EQ(machine_name(), "desk-3");
  // Once HOSTNAME is non-blank after trimming, it wins over COMPUTERNAME.
  setenv("HOSTNAME", "\n lab ", 1);
  EXPECT_EQ(machine_name(), "lab");
  unsetenv("COMPUTERNAME");
  if (old_host) {
    setenv("HOSTNAME", saved_host.c_str(), 1);
  } else {
    unsetenv("HOSTNAME");
  }
}

// A netrc entry that must come through a fresh sign-in unchanged (checked in
// ARejectedOrUserlessAnswerSignsInAgain).
const NetrcRecord kRecord{"m.test", "alice", "blake3:00"};

// ensure_login against the fake hub, with a credentials file of the test's own.
class EnsureLogin : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.running());
    const char* old = std::getenv("VORB_CONFIG_DIR");
    if (old != nullptr) old_config_ = old;
    setenv("VORB_CONFIG_DIR", dir_.path().c_str(), 1);
    Credentials credentials;
    // The MLflow key id 8 is what the re-sign-in test expects to be kept.
    credentials.hubs[hub_.origin()] = Saved{"old-token", "alice", 8};
    credentials.netrc_entries = {kRecord};
    save_credentials(credentials);
  }
  void TearDown() override {
    if (old_config_) {
      setenv("VORB_CONFIG_DIR", old_config_->c_str(), 1);
    } else {
      unsetenv("VORB_CONFIG_DIR");
    }
  }
  // Runs ensure_login and returns what it printed on standard error.
  std::string ensure() {
    testing::internal::CaptureStderr();
    // Standard output is captured too, because the sign-in prompt goes there; it is read and
    // thrown away.
    testing::internal::CaptureStdout();
    try {
      ensure_login(base::Url::parse(hub_.origin()), Browser::DontOpen);
    } catch (const base::ChainedError& e) {
      testing::internal::GetCapturedStdout();
      return testing::internal::GetCapturedStderr() + "thrown: " + e.display();
    }
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
  client::FakeHub hub_;
  base::TestDir dir_{"ensure-login"};
  std::optional<std::string> old_config_;
};

TEST_F(EnsureLogin, AWorkingSavedTokenIsCheckedOnceAndSilently) {
  EXPECT_EQ(ensure(), "");
  auto requests = hub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer old-token");
}

TEST_F(EnsureLogin, ARejectedOrUserlessAnswerSignsInAgain) {
  // Only the first /me, the check, gets this answer, which has no user. The later /me of the
  // revocation gets the fake hub's unscripted answer, whose token id leads to /tokens/42.
  hub_.script(R"([{"path": "/api/v1/me", "json": {"token_id": 1}, "times": 1}])");
  std::string printed = ensure();
  EXPECT_EQ(printed.substr(0, printed.find('\n')),
            "note: the saved login has expired or was revoked; signing in again");
  Saved now = load_credentials().hubs.at(hub_.origin());
  EXPECT_NE(now.token, "old-token");
  EXPECT_EQ(now.mlflow_key_id, 8);  // the same account keeps its MLflow key id
  EXPECT_EQ(load_credentials().netrc_entries, std::vector<NetrcRecord>{kRecord});
  // check, start, poll, then the old token's revocation (its /me and its DELETE)
  auto requests = hub_.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4]["path"], "/api/v1/tokens/42");
  EXPECT_EQ(requests[4]["headers"]["authorization"], "Bearer old-token");
}

TEST_F(EnsureLogin, OtherFailuresOfTheCheckStopWithoutSigningIn) {
  // Without "times" the 502 answer stays in place. A single request shows that no sign-in was
  // started after the failed check.
  hub_.script(R"([{"path": "/api/v1/me", "status": 502, "body": "gateway"}])");
  EXPECT_EQ(ensure(),
            "thrown: checking the saved login: the hub answered 502 Bad Gateway: gateway");
  EXPECT_EQ(hub_.requests().size(), 1u);
}

}  // namespace
}  // namespace vorb::cli
