#include "vorb-client/release_download.h"

#include <gtest/gtest.h>

#include <string>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/test_dir.h"
#include "vorb-client/fake_hub_fixture.h"

namespace vorb::client {
namespace {

namespace fs = std::filesystem;

std::string sha256(std::string_view bytes) {
  base::Sha256Hasher hasher;
  hasher.update(bytes);
  return hasher.hex();
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One download from the fake hub into a file that already holds something: the body, the size
// and digest the hub announced, and what comes of it. Only a dropped connection is tried again, so
// each case makes exactly one request.
TEST(DownloadReleaseFile, AcceptsOnlyTheAnnouncedBytesAndRemovesTheFileOnFailure) {
  FakeHub hub;
  ASSERT_TRUE(hub.running());
  base::TestDir dir("download");
  const fs::path path = dir / "vorb.part";
  const UpdateClient client = build_update_client(base::Url::parse(hub.origin()));
  const std::string url = hub.origin() + "/files/vorb";
  struct Case {
    int status;
    std::string body;
    uint64_t size;
    std::string sha;
    std::string error;  // empty: success
  } cases[] = {
      {200, "hello", 5, sha256("hello"), ""},
      {200, "", 0, sha256(""), ""},
      {200, "hello!", 5, sha256("hello!"), "vorb is larger than the hub said"},
      {200, "hell", 5, sha256("hello"),
       "vorb doesn't match the hub's checksum (got 4 bytes, sha256 " + sha256("hell") +
           "); try again, and tell an admin if it keeps happening"},
      {200, "hello", 5, upper(sha256("hello")),
       "vorb doesn't match the hub's checksum (got 5 bytes, sha256 " + sha256("hello") +
           "); try again, and tell an admin if it keeps happening"},
      {200, "x", 0, sha256(""), "vorb is larger than the hub said"},
      {404, "gone", 4, sha256("gone"),
       "downloading " + url + ": the server answered 404 Not Found"},
  };
  for (const auto& c : cases) {
    hub.script(
        nlohmann::json::array({{{"path", "/files/vorb"}, {"status", c.status}, {"body", c.body}}})
            .dump());
    dir.write("vorb.part", "left over");
    const size_t before = hub.requests().size();
    std::string error;
    try {
      download_release_file(client, {"vorb", url, c.sha, c.size}, path, nullptr);
    } catch (const base::ChainedError& e) {
      error = e.display();
    }
    EXPECT_EQ(error, c.error) << c.body;
    EXPECT_EQ(hub.requests().size(), before + 1) << c.body;
    if (c.error.empty()) {
      EXPECT_EQ(base::read_file(path), c.body);
    } else {
      EXPECT_FALSE(fs::exists(path)) << c.body;
    }
  }
}

// A declared size past 2 GiB is refused before anything is fetched or written; 2 GiB itself is a
// size a release may have.
TEST(DownloadReleaseFile, RefusesADeclaredSizePastTwoGibibytesBeforeFetching) {
  FakeHub hub;
  ASSERT_TRUE(hub.running());
  base::TestDir dir("download-size");
  const UpdateClient client = build_update_client(base::Url::parse(hub.origin()));
  for (uint64_t size : {kMaxReleaseBytes + 1, UINT64_MAX}) {
    try {
      download_release_file(client, {"vorb\u202e", hub.origin() + "/files/vorb", "", size},
                            dir / "vorb.part", nullptr);
      ADD_FAILURE() << size << ": no error";
    } catch (const base::ChainedError& e) {
      EXPECT_EQ(e.display(), "vorb\\u202e is " + std::to_string(size) +
                                 " bytes, more than a release may be (2 GiB)");
    }
  }
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_FALSE(fs::exists(dir / "vorb.part"));
  EXPECT_NO_THROW(check_release_size({"vorb", "", "", kMaxReleaseBytes}));
}

// A download that stops sending fails once the stall limit passes, and is tried again as a
// dropped one; the partial file goes.
TEST(DownloadReleaseFile, AStalledTransferFailsAfterTheStallLimitAndItsRetries) {
  FakeHub hub;
  ASSERT_TRUE(hub.running());
  base::TestDir dir("download");
  const fs::path path = dir / "vorb.part";
  UpdateClient client = build_update_client(base::Url::parse(hub.origin()));
  client.set_stall_limit(std::chrono::seconds(1));
  hub.script(R"([{"path": "/files/vorb", "body": "0123456789", "stall": 20}])");
  try {
    download_release_file(client, {"vorb", hub.origin() + "/files/vorb", sha256("0123456789"), 10},
                          path, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const Dropped& e) {
    EXPECT_EQ(e.display(), "downloading vorb: nothing arrived for 1 s");
  }
  EXPECT_EQ(hub.requests().size(), 3u);
  EXPECT_FALSE(fs::exists(path));
}

// The release query goes to the root of the hub's origin with the form-encoded pairs, and the
// version pair only when one is pinned.
TEST(CheckLatestRelease, AsksTheOriginRootWithFormEncodedPairs) {
  FakeHub hub;
  ASSERT_TRUE(hub.running());
  const UpdateClient client = build_update_client(base::Url::parse(hub.origin() + "/x/y?q=1#f"));
  Latest latest = check_latest_release(client, "my tool", "a&b=c/d", std::nullopt);
  auto request = hub.requests().back();
  EXPECT_EQ(request["path"], "/cli/latest");
  EXPECT_EQ(request["query"], "tool=my+tool&target=a%26b%3Dc%2Fd");
  EXPECT_EQ(latest.tool, "my tool");  // the fake hub echoes what it was asked
  check_latest_release(client, "vorb", "t", "0.2.0-rc.1");
  EXPECT_EQ(hub.requests().back()["query"], "tool=vorb&target=t&version=0.2.0-rc.1");
}

}  // namespace
}  // namespace vorb::client
