#include "vorb-core/page.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

TEST(IslandName, RefusesWhatCouldReadAsAPath) {
  for (std::string_view name : {"datatable", "ImageCompare", "plot-viewer", "map_2", "Karte é"}) {
    EXPECT_TRUE(is_island_name(name)) << name;
  }
  for (std::string_view name :
       {"", "..", "../../evil", "a/b", "/abs", "a\\b", "x..y", "tab\there", "esc\x1b", "del\x7f",
        "c1\u0085", "rlo\u202e", "zw\u200b", "bad\xff"}) {
    EXPECT_FALSE(is_island_name(name)) << name;
  }
}

}  // namespace
}  // namespace vorb::core
