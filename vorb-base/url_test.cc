/*
 * Tests that Url::parse accepts, serializes and refuses URLs as expected. One test checks every
 * field of each parsed URL against a JSON table of cases and checks that each serialization parses
 * back to itself. The other tests pin exact refusal messages, accessor results, equality, handling
 * of invalid UTF-8, very long inputs and default ports.
 */
#include "vorb-base/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vorb::base {
namespace {

// Fails if the statement returns normally, and otherwise requires the UrlError text to match
// exactly; any other exception type escapes and fails the whole test. The do/while(0) wrapper lets
// the macro be used as one statement followed by a semicolon.
#define EXPECT_URL_ERROR(statement, reason)            \
  do {                                                 \
    try {                                              \
      statement;                                       \
      ADD_FAILURE() << #statement << " did not throw"; \
    } catch (const UrlError& e) {                      \
      EXPECT_STREQ(e.what(), reason) << #statement;    \
    }                                                  \
  } while (0)

nlohmann::json load_cases() {
  std::ifstream in(VORB_SOURCE_DIR "/vorb-base/testdata/url_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

std::string or_empty(std::optional<std::string_view> part, std::string_view prefix) {
  if (!part || part->empty()) return "";
  return std::string(prefix) + std::string(*part);
}

// The table is the output of node's URL implementation over make_url_cases.js.
TEST(Url, MatchesReferenceTable) {
  const auto cases = load_cases();
  // Guards against a short or empty table, which would otherwise let the loop below pass without
  // checking anything.
  ASSERT_GT(cases.size(), 250u);
  for (const auto& c : cases) {
    const std::string input = c["input"];
    SCOPED_TRACE("input: \"" + input + "\" base: " + c.value("base", "(none)"));
    auto parse = [&] {
      // The base is parsed first; if it is refused, the UrlError escapes this lambda like a
      // refusal of the input itself.
      return c.contains("base") ? Url::parse(input, Url::parse(c["base"].get<std::string>()))
                                : Url::parse(input);
    };
    if (c.value("failure", false)) {
      EXPECT_THROW(parse(), UrlError);
      continue;
    }
    try {
      const Url url = parse();
      EXPECT_EQ(url.href(), c["href"]);
      EXPECT_EQ(url.origin(), c["origin"]);
      // scheme() has no trailing colon, but the table's protocol field does.
      EXPECT_EQ(std::string(url.scheme()) + ":", c["protocol"]);
      EXPECT_EQ(url.username(), c["username"]);
      EXPECT_EQ(url.password(), c["password"]);
      // An absent host and an empty host both compare as "" here.
      EXPECT_EQ(url.host().value_or(""), c["hostname"]);
      // An absent port, which includes a default port that was dropped, is "" in the table.
      EXPECT_EQ(url.port() ? std::to_string(*url.port()) : "", c["port"]);
      EXPECT_EQ(url.path(), c["pathname"]);
      EXPECT_EQ(or_empty(url.query(), "?"), c["search"]);
      EXPECT_EQ(or_empty(url.fragment(), "#"), c["hash"]);
      // The serialization parses back to itself.
      EXPECT_EQ(Url::parse(url.href()).href(), url.href());
    } catch (const UrlError& e) {
      // An unexpected refusal is recorded as one failure, and the loop goes on to the next case.
      ADD_FAILURE() << "refused: " << e.what();
    }
  }
}

TEST(Url, RefusalReasons) {
  EXPECT_URL_ERROR(Url::parse("hub.example.com"), "relative URL without a base");
  EXPECT_URL_ERROR(Url::parse(""), "relative URL without a base");
  EXPECT_URL_ERROR(Url::parse("x", Url::parse("mailto:a@b")),
                   "relative URL with a cannot-be-a-base base");
  EXPECT_URL_ERROR(Url::parse("http://"), "empty host");
  EXPECT_URL_ERROR(Url::parse("http://user@/"), "empty host");
  // A port with no host before it still counts as an empty host.
  EXPECT_URL_ERROR(Url::parse("http://:80/"), "empty host");
  EXPECT_URL_ERROR(Url::parse("https://host:65536/"), "invalid port number");
  // The letter o inside the digits makes the port invalid.
  EXPECT_URL_ERROR(Url::parse("https://host:8o/"), "invalid port number");
  EXPECT_URL_ERROR(Url::parse("http://xn--a.com/"), "invalid international domain name");
  // A zero-width non-joiner between two letters is refused in a domain label.
  EXPECT_URL_ERROR(Url::parse("http://a\u200Cb.com/"), "invalid international domain name");
  // CheckBidi: a label of Arabic-Indic digits alone breaks the first Bidi rule.
  EXPECT_URL_ERROR(Url::parse("http://\u0660.com/"), "invalid international domain name");
  EXPECT_URL_ERROR(Url::parse("http://1.2.3.256/"), "invalid IPv4 address");
  // This value is one more than the largest 32-bit address.
  EXPECT_URL_ERROR(Url::parse("http://0x100000000/"), "invalid IPv4 address");
  EXPECT_URL_ERROR(Url::parse("http://[1::2::3]/"), "invalid IPv6 address");
  EXPECT_URL_ERROR(Url::parse("http://[::1/"), "invalid IPv6 address");
  EXPECT_URL_ERROR(Url::parse("http://a<b/"), "invalid domain character");
  // Percent-decoding happens before the character check, so %25 becomes a '%' and is refused.
  EXPECT_URL_ERROR(Url::parse("http://a%25b/"), "invalid domain character");
  // The non-special scheme still refuses a space in its host.
  EXPECT_URL_ERROR(Url::parse("sc://a b/"), "invalid domain character");
}

TEST(Url, Accessors) {
  // Scheme and host are lowercased and "/a/../b" is resolved; 8443 is kept because it is not the
  // default port for https.
  const Url url = Url::parse("HTTPS://u:p@Example.COM:8443/a/../b?q=1#top");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.host(), "example.com");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.port_or_known_default(), 8443);
  EXPECT_EQ(url.origin(), "https://example.com:8443");
  EXPECT_EQ(url.query(), "q=1");
  EXPECT_EQ(url.fragment(), "top");
  EXPECT_FALSE(url.has_opaque_path());

  const Url plain = Url::parse("http://hub.example");
  EXPECT_EQ(plain.href(), "http://hub.example/");
  EXPECT_EQ(plain.port(), std::nullopt);
  // port() is empty when no port is written, but the scheme's known default is still available.
  EXPECT_EQ(plain.port_or_known_default(), 80);
  EXPECT_EQ(plain.query(), std::nullopt);
  EXPECT_EQ(plain.fragment(), std::nullopt);
  // A bare "?" gives a present, empty query, which is distinct from nullopt.
  EXPECT_EQ(Url::parse("http://h/?").query(), "");

  EXPECT_EQ(Url::parse("sc:x").host(), std::nullopt);
  EXPECT_EQ(Url::parse("sc:x").port_or_known_default(), std::nullopt);
  // A file URL has a present, empty host, whereas the opaque "sc:x" above has none.
  EXPECT_EQ(Url::parse("file:///x").host(), "");
  EXPECT_TRUE(Url::parse("mailto:a@b").has_opaque_path());
}

TEST(Url, EqualityComparesSerializations) {
  // Case, the default port :80 and the empty path all vanish on serialization, so the two compare
  // equal.
  EXPECT_EQ(Url::parse("HTTP://EXAMPLE.com:80"), Url::parse("http://example.com/"));
  EXPECT_FALSE(Url::parse("http://a/#x") == Url::parse("http://a/"));
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacters) {
  // Each invalid byte is read as U+FFFD, which is then percent-encoded as its three UTF-8 bytes.
  EXPECT_EQ(Url::parse("http://h/\xFF\xC3").href(), "http://h/%EF%BF%BD%EF%BF%BD");
}

TEST(Url, PathologicalInputs) {
  std::string dots = "http://h/";
  for (int i = 0; i < 100000; ++i) dots += "a/../";
  EXPECT_EQ(Url::parse(dots).href(), "http://h/");
  std::string at_signs;
  for (int i = 0; i < 99999; ++i) at_signs += "%40";
  // The last '@' separates the userinfo from the host, so the other 99999 end up percent-encoded
  // in the username.
  EXPECT_EQ(Url::parse("http://" + std::string(100000, '@') + "h/").username(), at_signs);
  const std::string long_host(100000, 'a');
  EXPECT_EQ(Url::parse("http://" + long_host + "/").host(), long_host);
  // A host made only of digits is read as an IPv4 number, and this one overflows.
  EXPECT_URL_ERROR(Url::parse("http://" + std::string(100000, '1') + "/"), "invalid IPv4 address");
  EXPECT_URL_ERROR(Url::parse("http://[" + std::string(100000, ':') + "]/"),
                   "invalid IPv6 address");
}

TEST(Url, DefaultPorts) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  // file is special but has no default port; sc is not a special scheme.
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("sc"), std::nullopt);
}

}  // namespace
}  // namespace vorb::base
