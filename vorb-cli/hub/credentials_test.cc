/*
 * Exercises the credentials store from the outside: where the file is found, its exact written and
 * accepted text, the bookkeeping of MLflow key ids, pending revocations and netrc records, and the
 * file on disk under permissions, leftover temporaries, a planted link and concurrent writers.
 * ScopedEnv records each environment variable before a test changes it and restores it when
 * destroyed, so cases that set VORB_CONFIG_DIR, HOME and the rest do not leak into later tests.
 * The CredentialsStore fixture points VORB_CONFIG_DIR into a fresh test directory, so every disk
 * test starts from a missing file and missing folders.
 */
#include "vorb-cli/hub/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "vorb-base/fs.h"
#include "vorb-base/owned_path.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

// Sets or removes environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // The old value is remembered before any change, so the destructor can put it back; a null value
  // means the variable is removed rather than set to an empty string.
  void set(const char* name, const char* value) {
    remember(name);
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Restores in the order the names were remembered: a variable that was absent before is removed
  // again, not left empty.
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    // The value is copied at once because the pointer getenv returns may be overwritten by later
    // setenv or unsetenv calls.
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Each row leaves the rules above it unset, so it tests the next rule down. A set but empty
// VORB_CONFIG_DIR or APPDATA still wins, giving the relative paths "credentials.json" and
// "vorb/credentials.json". An empty XDG_CONFIG_HOME falls through to HOME, and an empty HOME gives
// ".config/vorb/credentials.json".
TEST(CredentialsPath, FirstRuleThatAppliesWins) {
  struct Case {
    const char* config_dir;
    const char* appdata;
    const char* xdg;
    const char* home;
    const char* path;  // nullptr: "HOME isn't set"
  };
  for (const Case& c : std::vector<Case>{
           {"/c", "/a", "/x", "/h", "/c/credentials.json"},
           {"", "/a", "/x", "/h", "credentials.json"},
           {nullptr, "/a", "/x", "/h", "/a/vorb/credentials.json"},
           {nullptr, "", "/x", "/h", "vorb/credentials.json"},
           {nullptr, nullptr, "/x", "/h", "/x/vorb/credentials.json"},
           {nullptr, nullptr, "", "/h", "/h/.config/vorb/credentials.json"},
           {nullptr, nullptr, nullptr, "", ".config/vorb/credentials.json"},
           {nullptr, nullptr, nullptr, nullptr, nullptr},
       }) {
    // A new ScopedEnv for each row restores the process environment at the end of that iteration,
    // and all four variables are set or removed, so no row depends on the one before.
    ScopedEnv env;
    env.set("VORB_CONFIG_DIR", c.config_dir);
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    // ADD_FAILURE rather than FAIL, so a row that wrongly succeeds still lets the remaining rows
    // run.
    if (c.path == nullptr) {
      try {
        credentials_path();
        ADD_FAILURE() << "no error";
      } catch (const base::ChainedError& e) {
        EXPECT_EQ(e.display(), "HOME isn't set");
      }
    } else {
      EXPECT_EQ(credentials_path(), std::filesystem::path(c.path));
    }
  }
}

TEST(CredentialsFile, WrittenForm) {
  // Empty credentials write only the `hubs` member: the netrc, signed-out and pending sections are
  // left out while empty, and there is no final line feed.
  EXPECT_EQ(format_credentials({}), "{\n  \"hubs\": {}\n}");
  Credentials one;
  one.hubs["https://hub.example"] = Saved{"tok\"en", "alice", std::nullopt};
  EXPECT_EQ(format_credentials(one),
            "{\n  \"hubs\": {\n    \"https://hub.example\": {\n      \"token\": \"tok\\\"en\",\n"
            "      \"login\": \"alice\"\n    }\n  }\n}");
  Credentials two = one;
  // The new hub comes first in the output because keys sort bytewise: "http:" and "https" first
  // differ at the fifth byte, where ':' (0x3A) is below 's' (0x73). This row also shows a line
  // feed escaped as \n and a negative key id written as it is.
  two.hubs["http://a.example:8080"] = Saved{"t\n", "b", -7};
  EXPECT_EQ(format_credentials(two),
            "{\n  \"hubs\": {\n    \"http://a.example:8080\": {\n      \"token\": \"t\\n\",\n"
            "      \"login\": \"b\",\n      \"mlflow_key_id\": -7\n    },\n"
            "    \"https://hub.example\": {\n      \"token\": \"tok\\\"en\",\n"
            "      \"login\": \"alice\"\n    }\n  }\n}");
  // The written form must read back to the same hubs.
  EXPECT_EQ(parse_credentials(format_credentials(two)).hubs, two.hubs);

  // The records of the netrc lines follow the hubs: they belong to no login.
  Credentials recorded;
  recorded.hubs["https://hub.example"] = Saved{"t", "alice", 4};
  recorded.netrc_entries = {NetrcRecord{"m.test", "alice", "blake3:ab"},
                            NetrcRecord{"n.test", "bob", "blake3:cd"}};
  EXPECT_EQ(
      format_credentials(recorded),
      "{\n  \"hubs\": {\n    \"https://hub.example\": {\n      \"token\": \"t\",\n"
      "      \"login\": \"alice\",\n      \"mlflow_key_id\": 4\n    }\n  },\n"
      "  \"mlflow_netrc\": [\n    {\n      \"host\": \"m.test\",\n      \"login\": \"alice\",\n"
      "      \"key_digest\": \"blake3:ab\"\n    },\n    {\n      \"host\": \"n.test\",\n"
      "      \"login\": \"bob\",\n      \"key_digest\": \"blake3:cd\"\n    }\n  ]\n}");
  const Credentials back = parse_credentials(format_credentials(recorded));
  EXPECT_EQ(back.hubs, recorded.hubs);
  EXPECT_EQ(back.netrc_entries, recorded.netrc_entries);
  // With no hubs at all, the netrc records must still survive a round trip.
  recorded.hubs.clear();
  EXPECT_EQ(parse_credentials(format_credentials(recorded)).netrc_entries, recorded.netrc_entries);
}

// The keys of signed-out logins come last, and read back as written.
TEST(CredentialsFile, SignedOutKeysFollowTheRecords) {
  Credentials kept;
  kept.signed_out_keys = {SignedOutKey{"https://hub.example", "alice", 12}};
  // `hubs` is written even when empty, and the signed-out keys follow it.
  EXPECT_EQ(
      format_credentials(kept),
      "{\n  \"hubs\": {},\n  \"mlflow_signed_out\": [\n    {\n      \"hub\": "
      "\"https://hub.example\",\n      \"login\": \"alice\",\n      \"id\": 12\n    }\n  ]\n}");
  EXPECT_EQ(parse_credentials(format_credentials(kept)).signed_out_keys, kept.signed_out_keys);
}

// Revocations still to be made come last, each by its id or, for a token whose id the hub never
// told, by the token; they read back as written.
TEST(CredentialsFile, PendingRevocationsComeLast) {
  Credentials waiting;
  // Two revocations of the same login: the MLflow key is written with kind "mlflow" and its id,
  // and the token with kind "token" and the token text, with no id.
  waiting.pending = {PendingRevocation{"https://hub.example", "alice",
                                       PendingRevocation::Kind::MlflowKey, 7, std::nullopt},
                     PendingRevocation{"https://hub.example", "alice",
                                       PendingRevocation::Kind::Token, std::nullopt, "vorb_cli_x"}};
  EXPECT_EQ(format_credentials(waiting),
            "{\n  \"hubs\": {},\n  \"revoke_pending\": [\n    {\n      \"hub\": "
            "\"https://hub.example\",\n      \"login\": \"alice\",\n      \"kind\": \"mlflow\",\n"
            "      \"id\": 7\n    },\n    {\n      \"hub\": \"https://hub.example\",\n      "
            "\"login\": \"alice\",\n      \"kind\": \"token\",\n      \"token\": \"vorb_cli_x\"\n"
            "    }\n  ]\n}");
  EXPECT_EQ(parse_credentials(format_credentials(waiting)).pending, waiting.pending);
}

// Keys that go out of use leave the saved entry and the signed-out keys and wait on record, for
// the login that made them; pending_for finds them for that login only, ASCII case aside.
TEST(CredentialsFile, RetiredKeysWaitOnRecordForTheirLogin) {
  const std::string hub = "https://hub.example";
  Credentials c;
  c.hubs[hub] = Saved{"t1", "alice", 5};
  c.signed_out_keys = {{hub, "alice", 3}, {hub, "bob", 4}};
  // Key 5 leaves alice's saved entry and key 3 leaves the signed-out list. Bob's key 4 stays
  // because it belongs to another login. Both retired keys go on record in the order given: 5,
  // then 3.
  retire_mlflow_keys(c, hub, "alice", {5, 3});
  EXPECT_EQ(c.hubs.at(hub).mlflow_key_id, std::nullopt);
  EXPECT_EQ(c.signed_out_keys, (std::vector<SignedOutKey>{{hub, "bob", 4}}));
  const auto key = [&](std::int64_t id) {
    return PendingRevocation{hub, "alice", PendingRevocation::Kind::MlflowKey, id, std::nullopt};
  };
  EXPECT_EQ(c.pending, (std::vector<PendingRevocation>{key(5), key(3)}));
  // Retiring 5 again adds nothing, because the same revocation is already on record.
  retire_mlflow_keys(c, hub, "alice", {5});
  EXPECT_EQ(c.pending.size(), 2u);  // once on record
  // "ALICE" finds alice's two keys under ASCII case folding.
  EXPECT_EQ(pending_for(c, hub, "ALICE").size(), 2u);
  EXPECT_TRUE(pending_for(c, hub, "bob").empty());
  EXPECT_TRUE(pending_for(c, "https://other.example", "alice").empty());
  // A sign-in token kept as itself revokes itself, whoever signs in; one kept by its id alone (an
  // older file's) needs its own login.
  const PendingRevocation itself{hub, "alice", PendingRevocation::Kind::Token, 9, "vorb_cli_x"};
  const PendingRevocation by_id{hub, "alice", PendingRevocation::Kind::Token, 8, std::nullopt};
  add_pending(c, itself);
  add_pending(c, by_id);
  // Bob gets only the token kept as itself.
  EXPECT_EQ(pending_for(c, hub, "bob"), (std::vector<PendingRevocation>{itself}));
  // Alice gets all four: keys 5 and 3, and both tokens.
  EXPECT_EQ(pending_for(c, hub, "alice").size(), 4u);
  EXPECT_TRUE(pending_for(c, "https://other.example", "bob").empty());
}

// Signing out keeps the MLflow key id on record; the same login signing in again takes it back,
// another login leaves it there and keeps the key of the login it replaces as well.
TEST(CredentialsFile, MlflowKeyIdsSurviveSignOutForTheirLogin) {
  const std::string hub = "https://hub.example";
  Credentials c;
  c.hubs[hub] = Saved{"t1", "alice", 5};
  // Signing out removes the entry, and its key id 5 moves to the signed-out keys under alice.
  sign_out(c, hub);
  EXPECT_TRUE(c.hubs.empty());
  EXPECT_EQ(c.signed_out_keys, (std::vector<SignedOutKey>{{hub, "alice", 5}}));
  // Bob has no key of his own, so the new entry has no id, and alice's signed-out key stays where
  // it is.
  SignInKeys bob = save_sign_in(c, hub, "t2", "bob");
  EXPECT_EQ(bob.mlflow_key_id, std::nullopt);
  EXPECT_EQ(c.signed_out_keys.size(), 1u);
  // Gives bob's entry key 6 directly, so the next sign-in replaces a login that owns a key.
  c.hubs[hub].mlflow_key_id = 6;
  // ALICE matches alice's signed-out key 5 and takes it back. Bob's 6 becomes a signed-out key,
  // and other_login names him. The entry keeps the login spelled as given.
  SignInKeys alice = save_sign_in(c, hub, "t3", "ALICE");
  EXPECT_EQ(alice.mlflow_key_id, 5);
  EXPECT_EQ(alice.other_login, "bob");
  EXPECT_EQ(c.hubs.at(hub), (Saved{"t3", "ALICE", 5}));
  EXPECT_EQ(c.signed_out_keys, (std::vector<SignedOutKey>{{hub, "bob", 6}}));
  // The same login signing in over its own entry keeps its id, as before.
  EXPECT_EQ(save_sign_in(c, hub, "t4", "alice").mlflow_key_id, 5);
}

// A record an earlier version kept inside a hub's entry joins the list, once.
TEST(CredentialsFile, RecordsInsideHubsJoinTheList) {
  // Hub "h" uses the object form, with a record nested in the entry. Hub "i" uses the positional
  // array form, with a null key id and the nested record as an array. Both nested records are the
  // same.
  const Credentials read = parse_credentials(
      R"({"hubs":{"h":{"token":"t","login":"l","mlflow_netrc":{"host":"m","login":"l","key_digest":"d"}},)"
      R"("i":["t","l",null,["m","l","d"]]},"mlflow_netrc":[{"host":"n","login":"l","key_digest":"e"}]})");
  // The top-level record comes first and the nested records are appended after it; the copies in
  // "h" and "i" are equal, so the record joins the list once.
  EXPECT_EQ(read.netrc_entries, (std::vector<NetrcRecord>{{"n", "l", "e"}, {"m", "l", "d"}}));
  EXPECT_EQ(read.hubs.at("i"), (Saved{"t", "l", std::nullopt}));
}

// Rows: whitespace around the document, unknown members skipped and a null key id, a repeated hub
// key where the later entry wins, the whole file as an array with the largest i64, a two-element
// hub array, and a null nested record.
TEST(CredentialsFile, AcceptedForms) {
  struct Case {
    const char* text;
    std::map<std::string, Saved> hubs;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"hubs":{}})", {}},
           {" \r\n\t{\"hubs\":{}} \n", {}},
           {R"({"note":1,"hubs":{"h":{"token":"t","login":"l","x":[1],"mlflow_key_id":null}}})",
            {{"h", Saved{"t", "l", std::nullopt}}}},
           {R"({"hubs":{"h":{"token":"a","login":"l"},"h":{"token":"b","login":"l"}}})",
            {{"h", Saved{"b", "l", std::nullopt}}}},
           {R"([{"h":["t","l",9223372036854775807]}])",
            {{"h", Saved{"t", "l", 9223372036854775807}}}},
           {R"({"hubs":{"h":["t","l"]}})", {{"h", Saved{"t", "l", std::nullopt}}}},
           {R"({"hubs":{"h":{"token":"t","login":"l","mlflow_netrc":null}}})",
            {{"h", Saved{"t", "l", std::nullopt}}}},
       }) {
    EXPECT_EQ(parse_credentials(c.text).hubs, c.hubs) << c.text;
  }
}

// Each error carries the exact message and the line and column where reading stopped. For example,
// 9223372036854775808 is one above the largest i64 and is refused, while 1.5 is refused as the
// wrong type.
TEST(CredentialsFile, RefusedForms) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"{}", "missing field `hubs` at line 1 column 2"},
           {R"({"hubs":{"h":{"login":"l"}}})", "missing field `token` at line 1 column 26"},
           {R"({"hubs":{"h":{"token":"a","token":"b","login":"l"}}})",
            "duplicate field `token` at line 1 column 33"},
           {R"({"hubs":{}} x)",
            "syntax error while parsing value - invalid literal; last read: '\"hubs\":{}} x'; "
            "expected end of input at line 1 column 13"},
           {R"({"hubs":{"h":{"token":"t","login":"l","mlflow_key_id":1.5}}})",
            "invalid type: floating point `1.5`, expected i64 at line 1 column 58"},
           {R"({"hubs":{"h":{"token":"t","login":"l","mlflow_key_id":9223372036854775808}}})",
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 74"},
           {R"({"hubs":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
           {R"({"hubs":{"h":{"token":"t","login":"l","mlflow_netrc":{"host":"m","login":"l"}}}})",
            "missing field `key_digest` at line 1 column 77"},
           {R"({"hubs":{},"revoke_pending":[{"hub":"h","login":"l","kind":"mlflow"}]})",
            "missing field `id` at line 1 column 68"},
           {R"({"hubs":{},"revoke_pending":[{"hub":"h","login":"l","kind":"key","id":1}]})",
            "invalid type: string \"key\", expected `mlflow` or `token` at line 1 column 64"},
           {"\xEF\xBB\xBF{\"hubs\":{}}",
            "syntax error while parsing value - a byte order mark is not JSON at line 1 column 1"},
           {"",
            "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
            "literal at line 1 column 0"},
       }) {
    // ADD_FAILURE keeps the loop going, so every refused form is checked even after one is wrongly
    // accepted.
    try {
      parse_credentials(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const base::JsonError& e) {
      EXPECT_EQ(e.display(), c.error) << c.text;
    }
  }
}

// The configuration folder sits two levels below the test directory and does not exist yet, so
// saving must create it. env_ is declared after dir_, so the environment is restored before the
// directory goes away.
class CredentialsStore : public testing::Test {
 protected:
  void SetUp() override { env_.set("VORB_CONFIG_DIR", (dir_ / "a" / "b").c_str()); }
  std::filesystem::path file() const { return dir_ / "a" / "b" / "credentials.json"; }
  base::TestDir dir_{"credentials"};
  ScopedEnv env_;
};

// Reading before any file exists gives empty credentials, not an error.
TEST_F(CredentialsStore, SaveCreatesTheDirectoryAndAFileOnlyTheUserReads) {
  EXPECT_TRUE(load_credentials().hubs.empty());  // no file yet
  // Temporaries left behind by killed runs, an older version's readable by everybody.
  std::filesystem::create_directories(file().parent_path());
  // A temporary left by a killed run, readable by everybody and aged two minutes, plus another
  // left under a second temporary name; the save must remove both.
  const std::filesystem::path older = file().parent_path() / ".credentials.json.tmp";
  base::write_file(older, "old");
  chmod(older.c_str(), 0644);
  std::filesystem::last_write_time(
      older, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  base::write_file(file().parent_path() / ".credentials.json.vorb-1", "old");

  Credentials credentials;
  credentials.hubs["https://hub.example"] = Saved{"t", "alice", 3};
  save_credentials(credentials);
  struct stat info {};
  ASSERT_EQ(stat(file().c_str(), &info), 0);
  // Only the owner may read or write the saved file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The listing is sorted so the check does not depend on directory order. Only the file and the
  // lock beside it may remain.
  std::vector<std::filesystem::path> left(std::filesystem::directory_iterator(file().parent_path()),
                                          {});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::filesystem::path>{file(),
                                                      file().parent_path() / "credentials.lock"}));
  EXPECT_EQ(load_credentials().hubs, credentials.hubs);
}

// A link planted at the temporary's name is never followed: the file the link names is untouched.
TEST_F(CredentialsStore, SaveNeverWritesThroughALinkAtTheTemporaryName) {
  // The name the save uses for its temporary; a symbolic link there aims at a file outside the
  // configuration folder.
  const std::filesystem::path temporary = base::owned_sibling(file());
  std::filesystem::create_directories(file().parent_path());
  base::write_file(dir_ / "victim", "keep");
  std::filesystem::create_symlink(dir_ / "victim", temporary);
  Credentials credentials;
  credentials.hubs["https://hub.example"] = Saved{"t", "alice", std::nullopt};
  save_credentials(credentials);
  EXPECT_EQ(base::read_file(dir_ / "victim"), "keep");
  // symlink_status looks at the link itself rather than its target, so this checks that the link
  // at the temporary name is gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
  EXPECT_EQ(load_credentials().hubs, credentials.hubs);
}

// Two processes changing the file at once each keep what the other wrote: every change is made
// under the lock on the file as it then stands.
TEST_F(CredentialsStore, ConcurrentChangesAreAllKept) {
  // Four child processes each make ten changes. If any change were made on a stale copy of the
  // file, fewer than 40 entries would remain.
  constexpr int kWriters = 4, kChanges = 10;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kChanges; ++i) {
        edit_credentials([&](Credentials& c) {
          c.netrc_entries.push_back({"h" + std::to_string(w), std::to_string(i), "d"});
        });
      }
      // _exit ends the child without returning into the test, so the fixture's teardown and the
      // test framework's exit handling run only in the parent.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A status of 0 means the child exited normally with code 0; a crash or an uncaught error in
    // any edit gives something else.
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(load_credentials().netrc_entries.size(), size_t{kWriters * kChanges});
}

// The parse error is wrapped with "reading" and the file path, and still names the column within
// the file.
TEST_F(CredentialsStore, LoadErrorsNameTheFile) {
  std::filesystem::create_directories(file().parent_path());
  base::write_file(file(), "{\"hubs\": 1}");
  try {
    load_credentials();
    FAIL() << "no error";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), "reading " + file().string() +
                               ": invalid type: integer `1`, expected a map at line 1 column 11");
  }
}

// The default port 443 and the path are dropped from the key, while a non-default port such as
// 8080 is kept.
TEST_F(CredentialsStore, SignedInClientAndHubChoice) {
  base::Url hub = base::Url::parse("https://hub.example:443/prefix/");
  EXPECT_EQ(hub_url_key(hub), "https://hub.example");
  EXPECT_EQ(hub_url_key(base::Url::parse("http://h.example:8080/x")), "http://h.example:8080");
  // An explicit token never opens the file, so a broken file does not matter.
  std::filesystem::create_directories(file().parent_path());
  base::write_file(file(), "broken");
  // An explicit token, even an empty one, is used as given and the broken file is never read.
  EXPECT_EQ(make_signed_in_client(hub, std::string()).token, "");
  EXPECT_EQ(resolve_hub_url(HubArgs{hub}).href(), "https://hub.example/prefix/");

  base::write_file(file(), R"({"hubs":{"https://hub.example":{"token":"saved","login":"a"}}})");
  EXPECT_EQ(make_signed_in_client(hub, std::nullopt).token, "saved");
  // Without --hub, the single saved hub is chosen, with its key turned back into a URL.
  EXPECT_EQ(resolve_hub_url(HubArgs{}).href(), "https://hub.example/");
  try {
    // A hub with no saved entry fails with the advice to sign in.
    make_signed_in_client(base::Url::parse("https://other.example"), std::nullopt);
    FAIL() << "no error";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), "not logged in to https://other.example; run `vorb login`");
  }
}

// Updating a hub with no entry leaves the file byte for byte as it was: not rewritten, not even
// reformatted.
TEST_F(CredentialsStore, UpdateSavedTouchesOnlyAnExistingEntry) {
  std::filesystem::create_directories(file().parent_path());
  const std::string text = R"({"hubs":{"https://hub.example":{"token":"t","login":"a"}}})";
  base::write_file(file(), text);
  update_saved(base::Url::parse("https://elsewhere.example"), 5);
  EXPECT_EQ(base::read_file(file()), text);
  update_saved(base::Url::parse("https://hub.example/x"), 5);
  EXPECT_EQ(load_credentials().hubs.at("https://hub.example").mlflow_key_id, 5);
  update_saved(base::Url::parse("https://hub.example"), std::nullopt);
  EXPECT_EQ(load_credentials().hubs.at("https://hub.example").mlflow_key_id, std::nullopt);
}

// Only the id that was revoked is forgotten: one saved meanwhile by another run stays.
TEST_F(CredentialsStore, ForgetMlflowKeyClearsOnlyThatKey) {
  Credentials credentials;
  credentials.hubs["https://hub.example"] = Saved{"t", "alice", 9};
  credentials.signed_out_keys = {SignedOutKey{"https://hub.example", "alice", 4}};
  save_credentials(credentials);
  const auto hub = base::Url::parse("https://hub.example");
  // Id 8 matches neither the saved id 9 nor the signed-out key 4, so nothing changes.
  forget_mlflow_key(hub, 8);
  EXPECT_EQ(load_credentials().hubs.at("https://hub.example").mlflow_key_id, 9);
  // Id 4 matches the signed-out key, which is removed, while the saved id 9 stays.
  forget_mlflow_key(hub, 4);
  EXPECT_TRUE(load_credentials().signed_out_keys.empty());
  forget_mlflow_key(hub, 9);
  EXPECT_EQ(load_credentials().hubs.at("https://hub.example").mlflow_key_id, std::nullopt);
}

// Only ASCII letters fold. "É" and "é" differ in their bytes, so those logins count as different.
// A longer login does not match, and no previous entry gives none.
TEST(KeepIfSameLogin, ComparesAsciiLettersWithoutCase) {
  Saved saved{"t", "Alice", 4};
  EXPECT_EQ(keep_if_same_login(saved, "aLICE"), saved);
  EXPECT_EQ(keep_if_same_login(saved, "Alice2"), std::nullopt);
  EXPECT_EQ(keep_if_same_login(Saved{"t", "Émile", 1}, "émile"), std::nullopt);
  EXPECT_EQ(keep_if_same_login(std::nullopt, "alice"), std::nullopt);
}

}  // namespace
}  // namespace vorb::cli
