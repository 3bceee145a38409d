/*
 * Checks the draft client against the rules its header states. The tests cover strict record
 * reading with exact error texts, the form encoding of the share list, and uploads to a FakeHub
 * process that records each request and answers from a script. Each DraftUpload test gets its own
 * fake hub and scratch directory, written in SetUp, so requests().at(0) is that test's first
 * request.
 */
#include "vorb-client/draft_upload.h"

#include <gtest/gtest.h>

#include "vorb-base/digest.h"
#include "vorb-base/fs.h"
#include "vorb-base/strict_json.h"
#include "vorb-client/fake_hub_fixture.h"

namespace vorb::client {
namespace {

TEST(DraftReply, ReadByTheRecordRules) {
  DraftReply reply = parse_draft_reply(
      R"({"id":-4,"url":"u","expires_at":"e","pages":12,"warnings":0,"extra":[1],"log":"a\nb"})");
  EXPECT_EQ(reply.id, -4);
  EXPECT_EQ(reply.url, "u");
  EXPECT_EQ(reply.expires_at, "e");
  EXPECT_EQ(reply.pages, 12u);
  EXPECT_EQ(reply.log, "a\nb");
  // With log absent the reply still reads, and log is left empty.
  EXPECT_EQ(parse_draft_reply(R"({"id":1,"url":"u","expires_at":"e","pages":0,"warnings":0})").log,
            "");

  struct Case {
    const char* text;
    const char* error;
  };
  // Each case must throw base::JsonError, and its display text, including the line and column
  // where reading stopped, must match exactly; a case that parses counts as a failure. The array
  // case holds the members in order and is still refused, as Positional::Refuse in kShape
  // requires.
  for (const Case& c : std::vector<Case>{
           {R"({"id":1,"url":"u","expires_at":"e","pages":1})",
            "missing field `warnings` at line 1 column 45"},
           {R"({"id":1,"url":"u","expires_at":"e","pages":3.0,"warnings":0})",
            "invalid type: floating point `3.0`, expected u64 at line 1 column 47"},
           {R"({"id":1,"url":"u","expires_at":"e","pages":-1,"warnings":0})",
            "invalid value: integer `-1`, expected u64 at line 1 column 46"},
           {R"({"id":"1","url":"u","expires_at":"e","pages":1,"warnings":0})",
            "invalid type: string \"1\", expected i64 at line 1 column 9"},
           {R"({"id":1,"id":1,"url":"u","expires_at":"e","pages":1,"warnings":0})",
            "duplicate field `id` at line 1 column 12"},
           {R"("ok")",
            "invalid type: string \"ok\", expected struct DraftReply at line 1 column 4"},
           {R"([1,"u","e",1,0])",
            "invalid type: sequence, expected struct DraftReply at line 1 column 15"},
       }) {
    try {
      parse_draft_reply(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const base::JsonError& e) {
      EXPECT_EQ(e.display(), c.error) << c.text;
    }
  }
}

TEST(DraftShare, JoinedByCommasAndFormEncoded) {
  EXPECT_EQ(draft_share_query({}), "");
  EXPECT_EQ(draft_share_query({"alice", "org/team"}), "share=alice%2Corg%2Fteam");
  // "a b" shows the blank as "+", "x&y=z" shows the reserved characters, and "é" shows its two
  // UTF-8 bytes encoded one by one.
  EXPECT_EQ(draft_share_query({"a b", "x&y=z", "é"}), "share=a+b%2Cx%26y%3Dz%2C%C3%A9");
}

class DraftUpload : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.running());
    // The length 14 is given so that the embedded zero byte stays part of the file's content.
    dir_.write("build.tar.zst", std::string("\x28\xb5\x2f\xfd\0\x01 package", 14));
  }
  HubClient client(std::string token) {
    return build_hub_client(base::Url::parse(hub_.origin() + "/"), std::move(token));
  }
  FakeHub hub_;
  base::TestDir dir_{"draft"};
};

TEST_F(DraftUpload, SendsTheBytesWithTheirChecksumAndAlwaysABearer) {
  // An empty token still gets an Authorization header on an upload, unlike send_api_request, which
  // leaves it out when the token is empty.
  DraftReply reply = upload_draft(client(""), dir_ / "build.tar.zst", {});
  EXPECT_EQ(reply.url, hub_.origin() + "/drafts/1");
  auto request = hub_.requests().at(0);
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/api/v1/drafts");
  // An empty share list adds no query at all, not an empty "share=".
  EXPECT_TRUE(request["query"].is_null());
  std::string sent = base::read_file(request["body_file"].get<std::string>());
  EXPECT_EQ(sent, base::read_file(dir_ / "build.tar.zst"));
  EXPECT_EQ(request["headers"]["x-vorb-checksum"], base::blake3_digest(sent));
  EXPECT_EQ(request["headers"]["content-type"], "application/zstd");
  EXPECT_EQ(request["headers"]["authorization"], "Bearer ");
}

TEST_F(DraftUpload, FailuresAreHubErrors) {
  // The first two rules carry "times": 1, so the three uploads below meet 401, then 413, then a
  // reply without warnings.
  hub_.script(R"([
    {"path": "/api/v1/drafts", "status": 401, "json": {"message": "expired"}, "times": 1},
    {"path": "/api/v1/drafts", "status": 413, "body": "{\"message\":\"draft too big\"}", "times": 1},
    {"path": "/api/v1/drafts", "json": {"id": 1, "url": "u", "expires_at": "e", "pages": 1}}
  ])");
  auto shown = [&](const std::filesystem::path& package) {
    try {
      wrap_upload_error([&] { return upload_draft(client("t"), package, {"a"}); });
    } catch (const base::ChainedError& e) {
      return e.display();
    }
    return std::string("no error");
  };
  EXPECT_EQ(shown(dir_ / "build.tar.zst"),
            "uploading the draft: the hub refused the token: expired");
  // The 413 body is JSON text, so its message member is quoted, not the raw body.
  EXPECT_EQ(shown(dir_ / "build.tar.zst"),
            "uploading the draft: the hub answered 413 Payload Too Large: draft too big");
  // A 2xx answer missing warnings fails decoding and is shown under "error decoding response
  // body".
  EXPECT_EQ(shown(dir_ / "build.tar.zst"),
            "uploading the draft: error decoding response body: missing field `warnings` at line 1 "
            "column 52");
  // A missing package fails before any request is sent, so the count below stays at three.
  EXPECT_EQ(shown(dir_ / "missing.tar.zst"), "uploading the draft: No such file or directory");
  EXPECT_EQ(hub_.requests().size(), 3u);
}

}  // namespace
}  // namespace vorb::client
