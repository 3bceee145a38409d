#include "vorb-cli/hub/netrc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;
using Kind = NetrcRefusal::Kind;

core::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// An edit that replaces the whole text.
std::function<std::optional<std::string>(std::string_view)> replace_with(std::string text) {
  return [text](std::string_view) { return std::optional<std::string>(text); };
}

mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// The entry vorb wrote earlier: "machine ml login me password old".
const NetrcRecords kOurs = {netrc_record("ml", "me", "old")};
const char* const kOurLine = "machine ml login me password old";

TEST(NetrcPath, NetrcUnlessEmptyThenHome) {
  EXPECT_EQ(netrc_path(env_of({{"NETRC", "/x/n"}, {"HOME", "/h"}})), "/x/n");
  EXPECT_EQ(netrc_path(env_of({{"NETRC", ""}, {"HOME", "/h"}})), "/h/.netrc");
  EXPECT_THROW(netrc_path(env_of({})), base::ChainedError);
}

// The new line goes before the default entry or at the end, replacing vorb's own line; every
// other byte stays, line ends included.
TEST(NetrcWithMachine, PutsTheLineInAndLeavesEveryOtherByte) {
  const std::string ours = kOurLine;
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", "machine ml login me password new\n"},
      // Without a final line end the file gets none either: the line end goes before the line.
      {"machine a login x", "machine a login x\nmachine ml login me password new"},
      {"# mine\r\nmachine a login x\r\n\r\ndefault login anonymous\r\n",
       "# mine\r\nmachine a login x\r\n\r\nmachine ml login me password new\n"
       "default login anonymous\r\n"},
      {ours + "\nmachine a login x\n", "machine a login x\nmachine ml login me password new\n"},
      {"machine a login x\r\n" + ours + "\r\n# after\n\ndefault\n",
       "machine a login x\r\n# after\n\nmachine ml login me password new\ndefault\n"},
      // A macro's line that reads like vorb's entry is the macro's, and "ML" is another host.
      {"macdef up\n" + ours + "\n\nmachine ML login me password old\n",
       "macdef up\n" + ours + "\n\nmachine ML login me password old\n" +
           "machine ml login me password new\n"},
  };
  for (const Case& c : cases) {
    NetrcUpsert upsert = netrc_with_machine(c.text, kOurs, "ml", "me", "new");
    EXPECT_FALSE(upsert.refusal) << c.text;
    EXPECT_EQ(upsert.text, c.want) << c.text;
  }
}

// Whatever stands for the host and is not exactly vorb's recorded line is the user's, and so is
// a file that MLflow's reader can't read or that the line would change.
TEST(NetrcWithMachine, RefusesWhatIsNotVorbsToChange) {
  const std::string ours = kOurLine;
  struct Case {
    std::string text;
    NetrcRecords records;
    Kind kind;
  } cases[] = {
      {ours + "\n", {}, Kind::UsersEntry},
      {ours + "\n", {netrc_record("ml", "me", "other")}, Kind::UsersEntry},
      {ours + "\n", {netrc_record("ml", "ME", "old")}, Kind::UsersEntry},
      {ours + " account a\n", kOurs, Kind::UsersEntry},
      {ours + " # mine\n", kOurs, Kind::UsersEntry},
      {"  " + ours + "\n", kOurs, Kind::UsersEntry},
      {"machine ml\n  login me\n  password old\n", kOurs, Kind::UsersEntry},
      {ours + "\nmachine ml login alice password ghp_x\n", kOurs, Kind::UsersEntry},
      {"machine a login b machine ml login me password old\n", kOurs, Kind::UsersEntry},
      {"machine a login b password c\n\n# machine ml login x password y\n", kOurs,
       Kind::UsersEntry},
      {"machine a port 21\n", kOurs, Kind::Unreadable},
      {"machine a login x\nmacdef up\ncd /\n", kOurs, Kind::Unreadable},
      // A value the end of the file left empty would take the new line's first word.
      {"machine a login b password", kOurs, Kind::Unplaceable},
      // Without vorb's line, the "#" would no longer hide the rest of its line.
      {"machine a login b password c \n" + ours + "\n# note words\n", kOurs, Kind::Unplaceable},
  };
  for (const Case& c : cases) {
    NetrcUpsert upsert = netrc_with_machine(c.text, c.records, "ml", "me", "new");
    ASSERT_TRUE(upsert.refusal) << c.text;
    EXPECT_EQ(upsert.refusal->kind, c.kind) << c.text;
  }
  // The default entry and a host named "default" are one entry to a reader.
  EXPECT_EQ(netrc_with_machine("default login d\n", {}, "default", "me", "k").refusal->kind,
            Kind::UsersEntry);
  EXPECT_EQ(netrc_with_machine("machine a port 21\n", kOurs, "ml", "me", "k").refusal->detail,
            "line 1: unexpected word \"port\"");
}

TEST(NetrcRemoveMachine, TakesOutOnlyTheRecordedLine) {
  const std::string ours = kOurLine;
  struct Case {
    std::string text;
    std::optional<std::string> kept;
    bool users_entry;
  } cases[] = {
      {"machine a\\ b\r\n" + ours + "\r\n# c\r\n\r\n", "machine a\\ b\r\n# c\r\n\r\n", false},
      {"machine a login x\n" + ours, "machine a login x", false},
      {ours + "\nmachine ml login alice password mine\n", "machine ml login alice password mine\n",
       true},
      {"machine ml login me password other\n", std::nullopt, true},
      {"macdef up\n" + ours + "\n\n", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    NetrcRemoval removal = netrc_remove_machine(c.text, "ml", kOurs);
    EXPECT_FALSE(removal.refusal) << c.text;
    EXPECT_EQ(removal.text, c.kept) << c.text;
    EXPECT_EQ(removal.users_entry, c.users_entry) << c.text;
  }
  EXPECT_EQ(netrc_remove_machine(ours + "\nport x\n", "ml", kOurs).refusal->kind, Kind::Unreadable);
  EXPECT_EQ(
      netrc_remove_machine("machine a login b password c \n" + ours + "\n# n w\n", "ml", kOurs)
          .refusal->kind,
      Kind::Unplaceable);
  EXPECT_FALSE(netrc_remove_machine(ours + "\n", "ml", {}).text);
}

// What `mlflow login` adds, `mlflow logout` takes away: the file comes back byte for byte.
TEST(NetrcRoundTrip, AddingThenRemovingGivesTheFileBack) {
  for (const char* text : {
           "",
           "machine a login x password y\n",
           "# tokens\r\nmachine a\r\n  login x\r\n\r\n  password y\r\ndefault login anon\r\n",
           "macdef init\nmachine ml login me password k\n\n# end\n\n",
           "machine a login b password c\n#c\n",
           "machine a login b password c",
           "machine a login b password c\r\n# no line end",
           "machine a login b password c\r",
       }) {
    NetrcUpsert added = netrc_with_machine(text, {}, "ml", "me", "k");
    ASSERT_FALSE(added.refusal) << text;
    NetrcRemoval removed = netrc_remove_machine(added.text, "ml", {netrc_record("ml", "me", "k")});
    ASSERT_TRUE(removed.text) << text;
    EXPECT_EQ(*removed.text, text);
  }
}

TEST(WriteNetrc, WritesTheTargetOfALinkReadableByItsOwnerAlone) {
  base::TestDir dir("netrc");
  dir.write("dots/sub/netrc", "machine a login x\n");
  ::chmod((dir / "dots/sub/netrc").c_str(), 0640);
  fs::create_directories(dir / "home");
  fs::create_symlink("../dots/link", dir / "home/.netrc");
  fs::create_symlink("sub/netrc", dir / "dots/link");
  write_netrc(dir / "home/.netrc", replace_with("new\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "home/.netrc"));
  EXPECT_TRUE(fs::is_symlink(dir / "dots/link"));
  EXPECT_EQ(base::read_file(dir / "dots/sub/netrc"), "new\n");
  EXPECT_EQ(mode_of(dir / "dots/sub/netrc"), 0600u);
  // Beside the target: the file and its lock, which every writer of it takes, and nothing else.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir / "dots/sub"))
    beside.push_back(entry.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{".netrc.vorb-lock", "netrc"}));
  EXPECT_EQ(netrc_lock_path(dir / "dots/sub/netrc"), dir / "dots/sub/.netrc.vorb-lock");
  EXPECT_EQ(netrc_lock_path(dir / "home/.netrc"), dir / "home/.netrc.vorb-lock");
  EXPECT_EQ(mode_of(dir / "dots/sub/.netrc.vorb-lock"), 0600u);

  // A new file is 0600, with its folder made.
  write_netrc(dir / "new/netrc", replace_with("x\n"));
  EXPECT_EQ(mode_of(dir / "new/netrc"), 0600u);

  // A dangling link and a loop are refused, and nothing is written anywhere.
  fs::create_symlink("gone/netrc", dir / "home/dangling");
  fs::create_symlink("loop-b", dir / "home/loop-a");
  fs::create_symlink("loop-a", dir / "home/loop-b");
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"dangling", (dir / "home/dangling").string() + " is a symbolic link to " +
                       (dir / "home/gone/netrc").string() + ", which doesn't exist"},
      {"loop-a",
       "writing " + (dir / "home/loop-a").string() + ": Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    try {
      write_netrc(dir / "home" / c.name, replace_with("x\n"));
      ADD_FAILURE() << c.name;
    } catch (const base::ChainedError& e) {
      EXPECT_EQ(e.display(), c.error);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "home/gone"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "home"), fs::directory_iterator()), 4);

  // A bare name is a file in the current folder, as Python's netrc and curl read it.
  const fs::path before = fs::current_path();
  fs::create_directories(dir / "cwd");
  fs::current_path(dir / "cwd");
  write_netrc("netrc", replace_with("x\n"));
  fs::current_path(before);
  EXPECT_EQ(base::read_file(dir / "cwd/netrc"), "x\n");
  EXPECT_EQ(mode_of(dir / "cwd/netrc"), 0600u);
}

TEST(ReadNetrc, ThroughLinksMissingIsEmptyAndBadTextIsReported) {
  base::TestDir dir("netrc");
  dir.write("real", "machine a\n");
  fs::create_symlink("real", dir / "link");
  fs::create_symlink("none", dir / "dangling");
  fs::create_symlink("loop", dir / "loop");
  auto read = [&](const char* name) {
    return read_netrc(env_of({{"NETRC", (dir / name).string()}}));
  };
  EXPECT_EQ(read("link").text, "machine a\n");
  EXPECT_EQ(read("link").path, dir / "link");
  EXPECT_EQ(read("none").text, "");
  EXPECT_EQ(read("dangling").text, "");
  dir.write("bad", "machine \xff\n");
  for (const char* name : {"bad", "loop"}) {
    try {
      read(name);
      ADD_FAILURE() << name;
    } catch (const base::ChainedError& e) {
      EXPECT_EQ(e.message(), "reading " + (dir / name).string());
    }
  }
}

TEST(NetrcUpsert, WritesTheLineAndRefusesWordsAReaderWouldTakeOtherwise) {
  base::TestDir dir("netrc");
  const fs::path file = dir / "sub/netrc";
  auto env = env_of({{"NETRC", file.string()}});
  EXPECT_EQ(netrc_upsert("ml.example", "me", "k1", {}, env).path, file);
  EXPECT_EQ(base::read_file(file), "machine ml.example login me password k1\n");
  EXPECT_EQ(mode_of(file), 0600u);
  for (const char* key :
       {"two words", "tab\tkey", "line\nbreak", "", "nbsp\u00a0key", "q\"uote", "back\\slash"}) {
    EXPECT_THROW(netrc_upsert("ml.example", "me", key, {}, env), base::ChainedError) << key;
  }
  EXPECT_THROW(netrc_upsert("ml.example", "m e", "k", {}, env), base::ChainedError);
  // Without the record, the line written before is the user's as far as vorb knows.
  try {
    netrc_upsert("ml.example", "me", "k2", {}, env);
    ADD_FAILURE() << "no refusal";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(),
              file.string() +
                  " already has an entry for ml.example that vorb has no record of "
                  "writing; nothing was changed (if vorb wrote it with another "
                  "configuration folder, run `vorb mlflow logout` with that folder: it "
                  "takes the line out and revokes its key; if an older vorb wrote it, "
                  "remove that line and run the command again)");
  }
  netrc_upsert("ml.example", "me", "k2", {netrc_record("ml.example", "me", "k1")}, env);
  EXPECT_EQ(base::read_file(file), "machine ml.example login me password k2\n");
}

// Only a host name that no netrc reader takes for a keyword may name the machine of vorb's line.
TEST(CheckNetrcHost, AcceptsHostNamesAndAddressesOnly) {
  for (const char* host : {"m.test", "127.0.0.1", "a-b.example.", "[::1]", "ML.Example"})
    EXPECT_NO_THROW(check_netrc_host(host)) << host;
  for (const char* host : {"default", "machine", "macdef", "login", "user", "password", "account",
                           "DEFAULT", "", "-a.test", "a..b", "a_b.test", "m.test/x", "[::1", "a b"})
    EXPECT_THROW(check_netrc_host(host), base::ChainedError) << host;
}

}  // namespace
}  // namespace vorb::cli
