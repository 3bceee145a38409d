/*
 * Tests the sign-in helpers: the shape of a fresh secret, the login request body built from it,
 * and how machine_name reads the host's name from the environment.
 */
#include "vorb-cli/signin.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vorb-base/base64.h"
#include "vorb-base/digest.h"

namespace vorb::cli {
namespace {

TEST(SignInSecret, FixedPrefixThenFortyThreeBase64urlCharacters) {
  std::string a = make_signin_secret();
  std::string b = make_signin_secret();
  EXPECT_NE(a, b);
  for (const std::string& secret : {a, b}) {
    // 52 characters: the 9-character prefix plus 43 base64url characters, which decode to 32
    // bytes.
    ASSERT_EQ(secret.size(), 52u);
    EXPECT_EQ(secret.substr(0, 9), "vorb_cli_");
    auto decoded = base::base64url_decode(secret.substr(9));
    ASSERT_TRUE(decoded.has_value()) << secret;
    EXPECT_EQ(decoded->size(), 32u);
  }
}

TEST(SignInSecret, RequestHashesTheWholeSecretAndSortsItsKeys) {
  std::string secret = "vorb_cli_" + std::string(43, 'A');
  client::Json body = cli_login_request(secret, "box");
  // dump() writes the keys sorted (hash, name, prefix); the prefix is the fixed 9 characters plus
  // the first four of the rest.
  EXPECT_EQ(body.dump(), R"({"hash":")" + base::blake3_hex(secret) +
                             R"(","name":"vorb CLI on box","prefix":"vorb_cli_AAAA"})");
}

TEST(MachineName, EnvironmentFirstTrimmedAndBlankSkipped) {
  const char* old_host = std::getenv("HOSTNAME");
  std::string saved_host = old_host ? old_host : "";
  // A HOSTNAME of only blanks is skipped in favour of COMPUTERNAME; once HOSTNAME holds a name it
  // wins.
  setenv("HOSTNAME", "  \t", 1);
  setenv("COMPUTERNAME", " desk-3\n", 1);
  EXPECT_EQ(machine_name(), "desk-3");
  setenv("HOSTNAME", "\n lab ", 1);
  EXPECT_EQ(machine_name(), "lab");
  unsetenv("COMPUTERNAME");
  // HOSTNAME is put back as it was so later tests see the real environment.
  if (old_host) {
    setenv("HOSTNAME", saved_host.c_str(), 1);
  } else {
    unsetenv("HOSTNAME");
  }
}

}  // namespace
}  // namespace vorb::cli
