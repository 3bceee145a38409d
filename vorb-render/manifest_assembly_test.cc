/*
 * Checks that glossary terms come out in key order with default terms and rendered definitions.
 * Also checks that an untitled page's navigation view falls back to its path.
 */
#include "vorb-render/manifest_assembly.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

TEST(ManifestAssembly, GlossaryTermsInKeyOrderWithDefaults) {
  core::Glossary glossary;
  glossary["zeta"] = {std::nullopt, "Last $z$.", {}};
  glossary["alpha"] = {"Alpha", "*First*", {"a", "A1"}};
  // Wrapping TeX in <math> tags makes the maths output visible in the expected HTML.
  MathToHtml math = [](std::string_view tex, bool) { return "<math>" + std::string(tex) + "</math>"; };
  // "zeta" is inserted first but listed last, and its unset term becomes its key.
  EXPECT_EQ(render_manifest_glossary(glossary, math),
            (std::vector<core::GlossaryTerm>{
                {"alpha", "Alpha", {"a", "A1"}, "<p><em>First</em></p>\n"},
                {"zeta",
                 "zeta",
                 {},
                 "<p>Last <span class=\"vorb-nobreak\"><math>z</math>.</span></p>\n"}}));
  EXPECT_TRUE(render_manifest_glossary({}, math).empty());
}

TEST(ManifestAssembly, NavViewsFallBackToThePath) {
  RenderedPage titled, untitled;
  titled.entry.path = "methods";
  titled.entry.file = "methods/index.html";
  titled.entry.info.title = "Methods";
  titled.entry.info.order = 2;
  untitled.entry.path = "notes/x";
  untitled.entry.file = "notes/x.html";
  auto views = nav_page_views({titled, untitled});
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].title, "Methods");
  // The page order is kept as a number, here 2.
  EXPECT_EQ(views[0].order, 2.0);
  // The untitled page takes its path as its title.
  EXPECT_EQ(views[1].title, "notes/x");
  EXPECT_EQ(build_page_entries({titled, untitled})[1].file, "notes/x.html");
}

}  // namespace
}  // namespace vorb::render
