#include "vorb-cli/hub/netrc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

core::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(NetrcPath, NetrcUnlessEmptyThenHome) {
  EXPECT_EQ(netrc_path(env_of({{"NETRC", "/x/n"}, {"HOME", "/h"}})), "/x/n");
  EXPECT_EQ(netrc_path(env_of({{"NETRC", ""}, {"HOME", "/h"}})), "/h/.netrc");
  EXPECT_THROW(netrc_path(env_of({})), base::ChainedError);
}

TEST(NetrcRemoveMachine, DropsTheWholeEntryUpToTheNextKeyword) {
  struct Case {
    const char* text;
    const char* kept;
    bool found;
  } cases[] = {
      // One-line and multi-line entries; the entry after survives whole.
      {"machine a login x password y\nmachine ml login l password k\nmachine b login z\n",
       "machine a login x password y\nmachine b login z\n", true},
      {"machine ml\n  login l\n  password k\nmachine b\n  login z\n", "machine b\n  login z\n",
       true},
      // A macro definition ends the entry.
      {"machine ml login l\nmacdef init\ncd /\n\n", "macdef init\ncd /\n\n", true},
      // Hosts compare exactly; CR LF line ends become LF.
      {"machine ML login l password k\r\ndefault login anonymous\r\n",
       "machine ML login l password k\ndefault login anonymous\n", false},
      {"# comment\nmachine ml login l\n# its comment\ndefault login d",
       "# comment\ndefault login d\n", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    NetrcRemoval removal = netrc_remove_machine(c.text, "ml");
    EXPECT_EQ(removal.text, c.kept) << c.text;
    EXPECT_EQ(removal.found, c.found) << c.text;
  }
}

// Only the one line written for the login counts as ours; whatever else stands for the host was
// written by someone else and stays.
TEST(NetrcEntryIsOurs, OnlyTheOneLineWrittenForTheLogin) {
  struct Case {
    const char* text;
    bool ours;
  } cases[] = {
      {"machine a login x password y\nmachine ml login me password k\ndefault login d\n", true},
      {"machine ml login me password k\r\n\n# note\nmachine b login z\n", true},
      {"machine ml login other password k\n", false},
      {"machine ml login ME password k\n", false},
      {"machine ml\n  login me\n  password k\n", false},
      {"machine ml login me password k account acct\n", false},
      {"machine ml login me password k\n  account acct\n", false},
      {"machine ml login me password k\nmachine ml login me password k2\n", false},
      {"machine ml login me\n", false},
      {"machine mlx login me password k\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(netrc_entry_is_ours(c.text, "ml", "me"), c.ours) << c.text;
}

TEST(NetrcWithMachine, ReplacesBeforeTheDefaultEntryOrAtTheEnd) {
  EXPECT_EQ(netrc_with_machine("machine ml login old password o\nmachine a login x\r\n"
                               "default login anonymous\n",
                               "ml", "me", "key"),
            "machine a login x\nmachine ml login me password key\ndefault login anonymous\n");
  EXPECT_EQ(netrc_with_machine("machine a login x", "ml", "me", "key"),
            "machine a login x\nmachine ml login me password key\n");
  EXPECT_EQ(netrc_with_machine("", "ml", "me", "key"), "machine ml login me password key\n");
}

TEST(NetrcUpsert, WritesMode0600AndRefusesValuesThatBreakTheLine) {
  base::TestDir dir("netrc");
  const fs::path file = dir / "sub/netrc";
  auto env = env_of({{"NETRC", file.string()}});
  EXPECT_EQ(netrc_upsert("ml.example", "me", "k1", env), file);
  dir.write("sub/netrc", "machine a login x\r\n" + base::read_file(file));
  ::chmod(file.c_str(), 0644);
  netrc_upsert("ml.example", "me", "k2", env);
  EXPECT_EQ(base::read_file(file), "machine a login x\nmachine ml.example login me password k2\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
  for (const char* key : {"two words", "tab\tkey", "line\nbreak", "", "nbsp\u00a0key"}) {
    EXPECT_THROW(netrc_upsert("ml.example", "me", key, env), base::ChainedError) << key;
  }
  EXPECT_THROW(netrc_upsert("ml.example", "m e", "k", env), base::ChainedError);
  EXPECT_EQ(base::read_file(file), "machine a login x\nmachine ml.example login me password k2\n");
}

TEST(ReadNetrc, MissingIsEmptyAndBadTextIsReported) {
  base::TestDir dir("netrc");
  auto env = env_of({{"NETRC", (dir / "none").string()}});
  EXPECT_EQ(read_netrc(env).text, "");
  dir.write("bad", "machine \xff\n");
  try {
    read_netrc(env_of({{"NETRC", (dir / "bad").string()}}));
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.message(), "reading " + (dir / "bad").string());
  }
}

}  // namespace
}  // namespace vorb::cli
