#include "vorb-cli/hub/netrc_syntax.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "vorb-base/process.h"
#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

// What a reader takes from a text: the entries by key (the later of two wins) and the macros, or
// that it refuses the text. The form Python's reader gives in its `hosts` and `macros`.
nlohmann::json reading_of(std::string_view text) {
  const NetrcFile file = parse_netrc(text);
  if (file.error) return {{"error", true}};
  nlohmann::json hosts = nlohmann::json::object(), macros = nlohmann::json::object();
  for (const NetrcItem& item : file.items) {
    if (auto key = netrc_entry_key(item)) {
      hosts[std::string(*key)] = {item.login, item.account, item.password};
    } else {
      macros[item.name] = item.body;
    }
  }
  return {{"hosts", hosts}, {"macros", macros}};
}

// The cases show the reader's ways that a line-by-line reading gets wrong. Each reading was taken
// from python3's netrc module.
TEST(ParseNetrc, ReadsAsPythonsReaderDoes) {
  using J = nlohmann::json;
  struct Case {
    const char* text;
    J hosts;  // null: refused
    J macros = J::object();
  } cases[] = {
      // A macro's body runs to the first empty line; a "machine" line in it is no entry.
      {"macdef up\nmachine gh login x password y\n\nmachine a login b password c\n",
       {{"a", {"b", "", "c"}}},
       {{"up", {"machine gh login x password y\n"}}}},
      // A line of blanks does not end it; "\r\n\r\n" does; the rest of the "macdef" line is body.
      {"macdef up\ncd x\n  \nmachine gh login x\n\n",
       J::object(),
       {{"up", {"cd x\n", "  \n", "machine gh login x\n"}}}},
      {"macdef up extra\r\ncd\r\n\r\nmachine a login b\r\n",
       {{"a", {"b", "", ""}}},
       {{"up", {"extra\n", "cd\n"}}}},
      {"macdef up\ncd x\n", nullptr},
      // A comment hides the rest of its line only where the reader looks for one: not after an
      // empty line, where its words are read on (here as an entry), nor after "#word".
      {"# note\nmachine a login b password c # trailing words\n  # more\n",
       {{"a", {"b", "", "c"}}}},
      {"machine a login b password c\n\n# machine gh login x password y\n",
       {{"a", {"b", "", "c"}}, {"gh", {"x", "", "y"}}}},
      {"machine a login b password c\n\n# my note\n", nullptr},
      {"#note words\nmachine a login b\n", nullptr},
      // Entries are words, not lines; quotes and backslashes make words.
      {"machine a login b machine gh user x password y\n",
       {{"a", {"b", "", ""}}, {"gh", {"x", "", "y"}}}},
      {"machine \"g h\" login a\\ b password \"p\\\"q\"\n", {{"g h", {"a b", "", "p\"q"}}}},
      {"machine a login b\rmachine c login d\r", {{"a", {"b", "", ""}}, {"c", {"d", "", ""}}}},
      // A quoted empty word ends the reading; the default entry and a host "default" are one key.
      {"machine a login b \"\" machine c login d\n", {{"a", {"b", "", ""}}}},
      {"default login d\nmachine default login m\n", {{"default", {"m", "", ""}}}},
      {"machine\n", nullptr},
      {"login x\n", nullptr},
      {"machine a port 21\n", nullptr},
  };
  for (const Case& c : cases) {
    J want = c.hosts.is_null() ? J{{"error", true}} : J{{"hosts", c.hosts}, {"macros", c.macros}};
    EXPECT_EQ(reading_of(c.text), want) << c.text;
  }
}

TEST(ParseNetrc, ItemsKnowWhereTheyStandAndErrorsTheirLine) {
  const std::string text = "# c\nmachine a login b password c\n\nmacdef m\nx\n\ndefault\n";
  const NetrcFile file = parse_netrc(text);
  ASSERT_FALSE(file.error);
  ASSERT_EQ(file.items.size(), 3u);
  EXPECT_EQ(text.substr(file.items[0].begin, file.items[0].end - file.items[0].begin),
            "machine a login b password c");
  EXPECT_EQ(text.substr(file.items[1].begin, file.items[1].end - file.items[1].begin),
            "macdef m\nx\n\n");
  EXPECT_EQ(text.substr(file.items[2].begin, file.items[2].end - file.items[2].begin), "default");
  EXPECT_EQ(netrc_line_start(text, file.items[0].begin + 8), 4u);

  const NetrcFile bad = parse_netrc("machine a\r\n  login b\r\n  port 21\n");
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->line, 3u);
  EXPECT_EQ(bad.error->reason, "unexpected word \"port\"");
  EXPECT_EQ(parse_netrc("macdef m\nx").error->reason,
            "the macro \"m\" has no empty line to end it");
  EXPECT_EQ(parse_netrc("\n\nmachine \"\"").error->reason, "\"machine\" without a name");
}

// Texts made of the grammar's words and separators at random, read by python3's netrc module and
// by parse_netrc: both refuse the same texts and read the same entries and macros from the rest.
TEST(ParseNetrc, AgreesWithPythonsReader) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  static constexpr const char* kWords[] = {
      "machine", "default", "macdef", "login",   "user", "account", "password", "#",  "#c",
      "# c d",   "h",       "x y",    "\"q w\"", "\"\"", "a\\ b",   "\"a\\\"b", "\\", "é"};
  static constexpr const char* kValues[] = {"h",  "gh",    "\"q w\"", "a\\ b",
                                            "p#", "\"#\"", "#v",      "é"};
  static constexpr const char* kBlanks[] = {" ",    " ",  "\t",   "\n",  "\n",    "\n",
                                            "\r\n", "\r", "\n\n", " \n", "\n \n", "\r\n\r\n"};
  std::mt19937 random(20240611);
  auto pick = [&](const auto& list) {
    return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(random)];
  };
  std::vector<std::string> texts;
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const int parts = std::uniform_int_distribution<int>(1, 10)(random);
    for (int i = 0; i < parts; ++i) {
      // Mostly whole entries, so that many texts are read rather than refused.
      if (std::uniform_int_distribution<int>(0, 3)(random) != 0) {
        text += std::string("machine ") + pick(kValues) + pick(kBlanks) + "login " + pick(kValues) +
                " password " + pick(kValues);
      } else {
        text += pick(kWords);
      }
      text += pick(kBlanks);
    }
    texts.push_back(std::move(text));
  }
  base::TestDir dir("netrc-peer");
  static constexpr const char* kReader = R"(
import json, netrc, os, sys
path = os.path.join(sys.argv[1], "netrc")
out = []
for text in json.load(sys.stdin):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    try:
        n = netrc.netrc(path)
        out.append({"hosts": {k: list(v) for k, v in n.hosts.items()}, "macros": n.macros})
    except netrc.NetrcParseError:
        out.append({"error": True})
json.dump(out, sys.stdout)
)";
  const base::CapturedOutput python =
      base::run_capture(base::ProcessCommand("/usr/bin/python3")
                            .args({"-c", kReader, dir.path().string()})
                            .stdin_data(nlohmann::json(texts).dump()));
  ASSERT_TRUE(python.status.success()) << python.stderr_data;
  const nlohmann::json peer = nlohmann::json::parse(python.stdout_data);
  ASSERT_EQ(peer.size(), texts.size());
  int read = 0, mismatches = 0;
  for (size_t i = 0; i < texts.size() && mismatches < 5; ++i) {
    read += peer[i].contains("hosts");
    if (reading_of(texts[i]) != peer[i]) {
      ++mismatches;
      ADD_FAILURE() << nlohmann::json(texts[i]).dump() << "\nours:   " << reading_of(texts[i])
                    << "\npython: " << peer[i];
    }
  }
  std::cout << "compared " << texts.size() << " texts with python3's netrc: " << read << " read, "
            << texts.size() - read << " refused, " << mismatches << " read otherwise\n";
  // Enough of the texts must be read, not refused, for the comparison to say something.
  EXPECT_GT(read, 1000);
}

}  // namespace
}  // namespace vorb::cli
