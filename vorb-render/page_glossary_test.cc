/*
 * Tests build_page_glossary with a two-entry glossary and a math converter that wraps TeX in
 * <math> tags, so rendered definitions can be found in the body. A page builder sets the source
 * path that warnings must name.
 */
#include "vorb-render/page_glossary.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

const MathToHtml kMath = [](std::string_view tex, bool) { return "<math>" + std::string(tex) + "</math>"; };

core::Glossary glossary() {
  core::Glossary g;
  // "entropy" has a display term and the alias "Shannon entropy". "alpha" has neither, so its key
  // would serve as its term.
  g["entropy"] = {"Entropy", "The expected $S$.", {"Shannon entropy"}};
  g["alpha"] = {std::nullopt, "First.", {}};
  return g;
}

RenderedPage page(std::vector<std::string> terms, std::string body) {
  RenderedPage p;
  p.entry.source = "notes/a.qmd";
  p.entry.info.terms = std::move(terms);
  p.body = std::move(body);
  return p;
}

TEST(BuildPageGlossary, LeavesPagesWithoutTermsAlone) {
  auto p = page({}, "<p>nothing here</p>");
  std::vector<core::Diagnostic> diagnostics;
  build_page_glossary(glossary(), kMath, p, diagnostics);
  EXPECT_EQ(p.body, "<p>nothing here</p>");
  EXPECT_TRUE(diagnostics.empty());
}

TEST(BuildPageGlossary, ResolvesAliasesAndWarnsAboutUnknownTerms) {
  // "Shannon entropy" and "entropy" both resolve to the key "entropy". "zeta" is unknown, and so
  // is "Entropy", since the lookup here does not match it case-insensitively.
  auto p = page({"zeta", "Shannon entropy", "entropy", "Entropy"},
                R"(<p><span class="vorb-term" data-vorb-term="Shannon entropy">S</span>)"
                R"(<span class="vorb-term" data-vorb-term="entropy">e</span></p><div class="vorb-glossary"></div>)");
  std::vector<core::Diagnostic> diagnostics;
  build_page_glossary(glossary(), kMath, p, diagnostics);
  // The resolved key "entropy" is kept once. Unknown terms keep their own text, and the list is
  // sorted by bytes.
  EXPECT_EQ(p.entry.info.terms, (std::vector<std::string>{"Entropy", "entropy", "zeta"}));
  EXPECT_EQ(diagnostics,
            (std::vector<core::Diagnostic>{
                core::Diagnostic::warning(
                    "`zeta` is not in glossary.yml (the hub's site glossary may define it)", "notes/a.qmd"),
                core::Diagnostic::warning(
                    "`Entropy` is not in glossary.yml (the hub's site glossary may define it)",
                    "notes/a.qmd")}));
  // Both tips reached the body as separately numbered terms.
  EXPECT_NE(p.body.find("vorb-term-1"), std::string::npos);
  EXPECT_NE(p.body.find("vorb-term-2"), std::string::npos);
  // The definition's "$S$" went through the math converter.
  EXPECT_NE(p.body.find("<math>S</math>"), std::string::npos);
}

// A glossary section with no terms is still filled, with the no-terms text, and the terms stay
// empty.
TEST(BuildPageGlossary, EmptyMarkerGetsTheNoTermsText) {
  auto p = page({}, R"(<div class="vorb-glossary"></div>)");
  std::vector<core::Diagnostic> diagnostics;
  build_page_glossary(glossary(), kMath, p, diagnostics);
  EXPECT_NE(p.body.find("This page uses no glossary terms."), std::string::npos);
  EXPECT_TRUE(p.entry.info.terms.empty());
}

}  // namespace
}  // namespace vorb::render
