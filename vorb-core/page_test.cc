/*
 * Tests which island names and record keys are accepted, and the two forms of the page record's
 * opening tag.
 */
#include "vorb-core/page.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

TEST(IslandName, RefusesWhatCouldReadAsAPath) {
  // "Karte é" shows that spaces and non-ASCII letters are allowed in an island name.
  for (std::string_view name : {"datatable", "ImageCompare", "plot-viewer", "map_2", "Karte é"}) {
    EXPECT_TRUE(is_island_name(name)) << name;
  }
  for (std::string_view name :
       {"", "..", "../../evil", "a/b", "/abs", "a\\b", "x..y", "tab\there", "esc\x1b", "del\x7f",
        "c1\u0085", "rlo\u202e", "zw\u200b", "bad\xff"}) {
    EXPECT_FALSE(is_island_name(name)) << name;
  }
}

TEST(RecordKey, IsCarriedInTheOpeningTagOnly) {
  const std::string key(32, 'a');
  EXPECT_EQ(page_record_open(""), kPageRecordOpen);
  // The key goes into a data-vorb-key attribute just before the tag's closing ">".
  EXPECT_EQ(page_record_open(key),
            R"(<script type="application/json" id="vorb-page" data-vorb-key=")" + key + "\">");
  const std::string good_keys[] = {key, "0123456789abcdefABCDEF0123456789", std::string(64, '9')};
  for (const std::string& good : good_keys) {
    EXPECT_TRUE(is_record_key(good)) << good;
  }
  // 31 and 65 characters sit just outside the 32 to 64 range; each of the other bad keys reaches
  // 32 characters only through one refused character.
  const std::string bad_keys[] = {"",
                                  std::string(31, 'a'),
                                  std::string(65, 'a'),
                                  std::string(31, 'a') + "\"",
                                  std::string(31, 'a') + "-",
                                  std::string(31, 'a') + " ",
                                  std::string(31, 'a') + "\xc3"};
  for (const std::string& key_text : bad_keys) {
    EXPECT_FALSE(is_record_key(key_text)) << key_text;
  }
}

}  // namespace
}  // namespace vorb::core
