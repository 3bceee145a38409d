/*
 * Checks the update client's helpers with gtest. decode_latest must turn a release record's JSON
 * into Latest and refuse bodies that do not fit it. The tests also cover release_url_allowed's
 * scheme and host rule, format_size's rounding, the progress line and its printer, and hex_lower.
 * Each table-driven test streams the case's input, so a failure names the case.
 */
#include "vorb-client/update_client.h"

#include <gtest/gtest.h>

#include <string>

#include "vorb-base/error.h"
#include "vorb-client/release_download.h"

namespace vorb::client {
namespace {

// The unknown "extra" field makes every record built on this also show that unknown fields inside
// binary are read past.
const std::string kBinary =
    R"({"filename":"vorb","url":"https://h/v","sha256":"ab","size":12,"extra":[1]})";

// A complete record with every required field. `tail` is pasted just before the closing brace, so
// it must begin with a comma to add fields, or be empty.
std::string latest_with(const std::string& tail) {
  return R"({"tool":"vorb","target":"x86_64-unknown-linux-musl","version":"0.2.0",)"
         R"("published_at":"2026-01-01","binary":)" +
         kBinary + tail + "}";
}

// Returns the display text of the ChainedError that decode_latest throws, or "" when it accepts
// the body, so a non-empty result means refusal. Only ChainedError is caught; any other exception
// fails the test.
std::string decode_error(const std::string& body) {
  try {
    decode_latest(body);
  } catch (const base::ChainedError& e) {
    return e.display();
  }
  return "";
}

TEST(DecodeLatest, ReadsTheRecordAndItsOptionalBundle) {
  // Surrounding white space and the unknown top-level "future" object are accepted, and binary's
  // "extra" is dropped, so Download compares equal with its four fields.
  Latest plain = decode_latest(" " + latest_with(R"(,"future":{"x":1})") + "\n");
  EXPECT_EQ(plain.version, "0.2.0");
  EXPECT_EQ(plain.binary, (Download{"vorb", "https://h/v", "ab", 12}));
  EXPECT_FALSE(plain.quarto);
  // An explicit null quarto reads the same as an absent one.
  EXPECT_FALSE(decode_latest(latest_with(R"(,"quarto":null)")).quarto);
  Latest bundled = decode_latest(
      latest_with(R"(,"quarto":{"version":"1.5.57","platform":"linux-amd64","filename":"q.tar.gz",)"
                  R"("url":"https://h/q","sha256":"cd","size":3})"));
  ASSERT_TRUE(bundled.quarto);
  EXPECT_EQ(*bundled.quarto,
            (QuartoDownload{"1.5.57", "linux-amd64", {"q.tar.gz", "https://h/q", "cd", 3}}));
}

TEST(DecodeLatest, RefusesWhatDoesNotFitTheRecord) {
  // Each body must be refused with a message that begins with `starts`. An empty `starts` demands
  // only some message, as for the HTML body and for the trailing " x" after a complete record.
  struct Case {
    std::string body;
    std::string starts;
  } cases[] = {
      {R"({"tool":"vorb"})", "missing field `target`"},
      {R"({"tool":"a","tool":"b"})", "duplicate field `tool`"},
      {latest_with(",\"quarto\":{\"version\":\"1\"}"), "missing field `platform`"},
      {R"({"tool":"vorb","target":"t","version":"1","published_at":"p","binary":)"
       R"({"filename":"f","url":"u","sha256":"s","size":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"tool":"vorb","target":"t","version":"1","published_at":"p","binary":)"
       R"({"filename":"f","url":"u","sha256":"s","size":"1"}})",
       "invalid type: string \"1\", expected u64"},
      {"<html></html>", ""},
      {latest_with("") + " x", ""},
  };
  for (const auto& c : cases) {
    std::string error = decode_error(c.body);
    EXPECT_NE(error, "") << c.body;
    EXPECT_TRUE(error.starts_with(c.starts)) << error;
  }
  // A fractional size is refused too, with no message text pinned.
  EXPECT_NE(decode_error(R"({"tool":"vorb","target":"t","version":"1","published_at":"p",)"
                         R"("binary":{"filename":"f","url":"u","sha256":"s","size":1.5}})"),
            "");
}

TEST(ReleaseUrlAllowed, HttpsEverywhereAndPlainHttpOnlyOnThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://hub.example/x", true},
      {"http://127.0.0.1:8000/", true},
      {"http://127.9.9.9/", true},
      {"http://[::1]:3/", true},
      {"http://localhost/", true},
      {"http://hub.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://127.0.0.1.a-longer-name-than-fits-inline.example/", false},
      {"http://localhost.example/", false},
      {"http://128.0.0.1/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(release_url_allowed(base::Url::parse(c.url)), c.allowed) << c.url;
  }
}

// Below 1048576 bytes the size is whole 1024-byte kilobytes, at least 1; from there it is whole
// MB. Halves round to even: 1536 is 1.5 giving 2, 2560 is 2.5 giving 2, 3584 is 3.5 giving 4, and
// 1048575 rounds to 1024 KB yet stays in KB.
TEST(FormatSize, KilobytesBelowOneMebibyteAndHalvesToEven) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "1 KB"},       {100, "1 KB"},     {512, "1 KB"},     {1000, "1 KB"},
               {1536, "2 KB"},    {2560, "2 KB"},    {3584, "4 KB"},    {1048575, "1024 KB"},
               {1048576, "1 MB"}, {1572864, "2 MB"}, {2621440, "2 MB"}, {36700160, "35 MB"}};
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(DownloadProgress, LineFormAndSilenceOffTheConsole) {
  // Each line starts with "\r" so it overwrites the previous one; the percent is right-aligned so
  // 7 and 100 take the same width.
  EXPECT_EQ(progress_line("vorb", 7, 36700160), "\r  vorb:   7% of 35 MB");
  EXPECT_EQ(progress_line("Quarto", 100, 100), "\r  Quarto: 100% of 1 KB");
  // With the console flag false, nothing reaches stderr and last_percent keeps its UINT64_MAX
  // start.
  DownloadProgress off{"vorb", UINT64_MAX, false};
  testing::internal::CaptureStderr();
  print_download_progress(off, 50, 100);
  print_download_progress(off, 100, 100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(off.last_percent, UINT64_MAX);
  // UINT64_MAX differs from every percent from 0 to 100, so the first call prints 0%. Then 1 of
  // 200 is still 0% and prints nothing, and reaching 100% ends the line with "\n".
  DownloadProgress on{"vorb", UINT64_MAX, true};
  testing::internal::CaptureStderr();
  print_download_progress(on, 0, 200);
  print_download_progress(on, 1, 200);  // still 0 %
  print_download_progress(on, 200, 200);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r  vorb:   0% of 1 KB\r  vorb: 100% of 1 KB\n");
}

// Each byte becomes two lower-case hex digits, with a leading zero below 0x10; empty input gives
// empty text.
TEST(HexLower, TwoDigitsPerByte) {
  EXPECT_EQ(hex_lower(""), "");
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xab", 3)), "000fab");
}

}  // namespace
}  // namespace vorb::client
