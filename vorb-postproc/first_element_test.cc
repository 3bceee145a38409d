/*
 * Table-driven check that only the first h1 goes, with its content and nothing of its siblings,
 * and that a page without a heading, or one the rewriter refuses (select holding xmp), comes back
 * unchanged.
 */
#include "vorb-postproc/first_element.h"

#include <gtest/gtest.h>

namespace vorb::postproc {
namespace {

TEST(RemoveFirstElement, RemovesOnlyTheFirstMatch) {
  const std::pair<const char*, const char*> cases[] = {
      {"<h1>Title <em>x</em></h1><p>a</p><h1>Second</h1>", "<p>a</p><h1>Second</h1>"},
      {"<div><h1>Nested</h1><p>kept</p></div>", "<div><p>kept</p></div>"},
      {"<p>no heading</p>", "<p>no heading</p>"},
      {"<select><xmp></xmp></select><h1>x</h1>", "<select><xmp></xmp></select><h1>x</h1>"},
  };
  // Each failure message names the input that produced it.
  for (const auto& [in, out] : cases) EXPECT_EQ(remove_first_element(in, "h1"), out) << in;
}

}  // namespace
}  // namespace vorb::postproc
