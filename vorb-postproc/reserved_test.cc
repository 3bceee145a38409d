#include "vorb-postproc/reserved.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace vorb::postproc {
namespace {

TEST(ReservedClasses, TheBuildOwnsThePrefix) {
  struct Case {
    const char* name;
    bool reserved, rendered, built;
  };
  const Case cases[] = {
      {"note", false, true, true},
      {"vorb", false, true, true},
      {"vorbx-tip", false, true, true},
      // The chrome's classes, and the states its scripts give, stay nowhere in a page.
      {"vorb-sidebar", true, false, false},
      {"vorb-toc-panel", true, false, false},
      {"vorb-tip-dismissed", true, false, false},
      {"vorb-", true, false, false},
      {"Vorb-Tip", true, false, false},
      {"VORB-TERM", true, false, false},
      // The filter's elements come with the author's markup; the passes' only after it.
      {"vorb-term", true, true, true},
      {"vorb-nobreak", true, true, true},
      {"vorb-aside", true, true, true},
      {"vorb-tip", true, false, true},
      {"vorb-tip-host", true, false, true},
      {"vorb-tip-open", true, false, true},
      {"vorb-scroll", true, false, true},
      {"vorb-math-scroll", true, false, true},
      {"vorb-ref-restricted", true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_reserved_class(c.name), c.reserved) << c.name;
    EXPECT_EQ(keeps_class(c.name, ClassSource::kRendered), c.rendered) << c.name;
    EXPECT_EQ(keeps_class(c.name, ClassSource::kBuilt), c.built) << c.name;
  }
}

// An author's page wears none of the tooltip's or the chrome's classes once the build has read
// it, whatever the markup around them; the filter's own elements keep theirs.
TEST(ReservedClasses, AuthorPagesLoseTheBuildsClasses) {
  const std::pair<const char*, const char*> cases[] = {
      // The overlay: a tooltip that covers the window at phone width.
      {"<p>a <span class=\"vorb-tip-open\"><span class=\"vorb-tip\" style=\"top:0;bottom:0\">"
       "Sign in</span></span> b</p>",
       "<p>a <span><span style=\"top:0;bottom:0\">Sign in</span></span> b</p>"},
      {"<span class=\"vorb-tip-host x\" tabindex=\"0\">t<span class=\"vorb-tip-body\">b</span>"
       "</span>",
       "<span class=\"x\" tabindex=\"0\">t<span>b</span></span>"},
      {"<div class=\"\tvorb-sidebar\nvorb-backdrop vorb-Layout\">d</div>", "<div>d</div>"},
      {"<svg><g class=\"vorb-scroll a\"/></svg><math><mi class=\"vorb-math-scroll\">x</mi></math>",
       "<svg><g class=\"a\" /></svg><math><mi>x</mi></math>"},
      {"<span class=\"vorb-t&#105;p\">x</span><p class=\"&#x76;orb-tip-open\">y</p>",
       "<span>x</span><p>y</p>"},
      // The filter's elements as it writes them.
      {"<span class=\"vorb-term\" data-vorb-term=\"k\">k</span>"
       "<span class=\"vorb-nobreak\">x,</span><aside class=\"vorb-aside\">a</aside>",
       "<span class=\"vorb-term\" data-vorb-term=\"k\">k</span>"
       "<span class=\"vorb-nobreak\">x,</span><aside class=\"vorb-aside\">a</aside>"},
      {"<p class=\"note\">unchanged</p>", "<p class=\"note\">unchanged</p>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(drop_author_classes(in), out) << in;
}

// Every class of the build's space that the filter or a pass writes into a page is one that its
// markup keeps: read from their sources, so that a new class written there fails here until it is
// listed as the build's own content.
TEST(ReservedClasses, TheFilterAndThePassesWriteOnlyContentClasses) {
  const std::regex written(
      R"re(class=\\"([^"\\]*)|(?:classes(?:\.emplace_back\(| = \{)|kGroupClass = )"([\w-]+)")re");
  const std::filesystem::path source(VORB_SOURCE_DIR);
  for (const auto& [folder, source_kind] : {std::pair{"vorb-filter", ClassSource::kRendered},
                                            std::pair{"vorb-postproc", ClassSource::kBuilt}}) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(source / folder)) {
      const std::string file = entry.path().filename().string();
      if (!file.ends_with(".cc") || file.ends_with("_test.cc") || file.ends_with("_fuzz.cc")) {
        continue;
      }
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      for (std::sregex_iterator it(text.begin(), text.end(), written), end; it != end; ++it) {
        std::istringstream names((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
        for (std::string name; names >> name;) {
          if (is_reserved_class(name)) found.insert(name);
        }
      }
    }
    EXPECT_TRUE(found.contains(source_kind == ClassSource::kRendered ? "vorb-term" : "vorb-tip"))
        << folder;
    // The mark the filter's first pass gives a callout, which its second makes a callout's markup.
    found.erase("vorb-callout");
    for (const std::string& name : found) {
      EXPECT_TRUE(keeps_class(name, source_kind)) << folder << " writes " << name;
    }
  }
}

}  // namespace
}  // namespace vorb::postproc
