/*
 * Runs check_links on small hand-built manifests of the project "demo" and compares the whole list
 * of warnings, in order.
 */
#include "vorb-cli/check_links.h"

#include <gtest/gtest.h>

namespace vorb::cli {
namespace {

core::PageEntry page(std::string path, std::string source) {
  core::PageEntry entry;
  entry.path = std::move(path);
  entry.source = std::move(source);
  return entry;
}

TEST(CheckLinks, ChecksOnlyLinksIntoThisProject) {
  core::Manifest manifest;
  manifest.project = "demo";
  // The root page has the path "", which "demo", "demo/" and "demo/#..." all resolve to.
  auto root = page("", "index.qmd");
  auto intro = page("notes/intro", "notes/intro.qmd");
  intro.info.sections.push_back({"sec-a", "A", 2, std::nullopt});
  intro.info.crossrefs.push_back({"fig-plot", "fig", "Figure 1"});
  auto post = page("blog/first-post", "blog/first-post.qmd");
  // Only five of these fail. They are an anchor in the wrong case, a ".qmd" suffix (listed twice,
  // so warned twice), a doubled slash that leaves "/notes/intro", and an anchor on the root page,
  // which has none. "other" and "Demo" name other projects and are not checked.
  post.info.refs = {"demo/notes/intro",  "demo/notes/intro/",   "demo/notes/intro#sec-a",
                    "demo/notes/intro#fig-plot", "demo", "demo/", "demo/notes/intro#",
                    "demo/notes/intro#Sec-A", "demo/notes/intro.qmd", "demo//notes/intro",
                    "other/notes/intro", "Demo/notes/intro", "demo/#sec-a",
                    "demo/notes/intro.qmd"};
  manifest.pages = {root, intro, post};

  using core::Diagnostic;
  const std::string src = "blog/first-post.qmd";
  EXPECT_EQ(check_links(manifest),
            (std::vector<Diagnostic>{
                Diagnostic::warning("`vorb:demo/notes/intro#Sec-A`: `notes/intro` has no `#Sec-A`", src),
                Diagnostic::warning("`vorb:demo/notes/intro.qmd`: no page `notes/intro.qmd` in this project", src),
                Diagnostic::warning("`vorb:demo//notes/intro`: no page `/notes/intro` in this project", src),
                Diagnostic::warning("`vorb:demo/#sec-a`: `` has no `#sec-a`", src),
                Diagnostic::warning("`vorb:demo/notes/intro.qmd`: no page `notes/intro.qmd` in this project", src),
            }));
}

TEST(CheckLinks, NoRefsNoWarnings) {
  core::Manifest manifest;
  manifest.project = "demo";
  manifest.pages = {page("", "index.qmd")};
  EXPECT_TRUE(check_links(manifest).empty());
}

}  // namespace
}  // namespace vorb::cli
