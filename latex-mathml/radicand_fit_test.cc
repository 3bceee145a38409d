#include "latex-mathml/radicand_fit.h"

#include <gtest/gtest.h>

#include "latex-mathml/converter.h"

namespace vorb::mathml {
namespace {

// The class the converter gives the root of TEX in a formula shown as DISPLAY: "short" (the
// smallest sign, which cannot grow), "flush" (that sign, covering the contents only without the
// theme's lift), "line" (one of the two smallest) or "" (any size).
std::string root_class(std::string_view tex, Display display) {
  Converter c;
  const std::string out = c.convert(tex, display);
  if (out.find("mathml-short-root mathml-flush-root") != std::string::npos) return "flush";
  if (out.find("mathml-short-root") != std::string::npos) return "short";
  if (out.find("mathml-line-root") != std::string::npos) return "line";
  return "";
}

// A root takes the sign that cannot grow only where the smallest sign covers its contents (as
// measured in Chromium), with the theme's lift or flush without it, one of the two smallest where
// that one covers them; taller contents, and those the estimate cannot tell, keep the sign that
// grows to any size.
TEST(RadicandFit, RootsTakeTheSignsTheirContentsNeed) {
  struct Case {
    const char* tex;
    const char* in_line;
    const char* display;
  };
  const Case cases[] = {
      {"\\sqrt{x}", "short", "short"},
      {"\\sqrt{2}", "short", "short"},
      {"\\sqrt{x^2}", "short", "short"},
      {"\\sqrt{b^2-4ac}", "short", "flush"},  // display style's larger gap
      {"\\sqrt{\\hat{x}}", "short", "flush"},
      {"\\sqrt[3]{x}", "short", "short"},
      {"\\sqrt{y}", "short", "short"},
      {"\\sqrt{x+y}", "short", "flush"},
      {"\\sqrt{x^2+y^2}", "flush", "line"},
      {"\\sqrt{d_k}", "flush", "line"},
      {"\\sqrt{p(1-p)}", "flush", "line"},
      {"\\sqrt{\\hat{\\beta}_j}", "line", "line"},
      {"\\sqrt{x_{i,j}^{(k)}}", "line", "line"},
      {"\\sqrt{\\bar{X}_n}", "line", "line"},
      // Inline, the smallest sign where it covers the ink, though the box may ask the next size:
      // the sign hangs from the box's top and must reach the ink's foot, which lies above the
      // box's (a subscript under an accent, a descender).
      {"\\sqrt{\\tilde{y}}", "flush", "line"},
      {"\\sqrt{\\xi}", "flush", "line"},
      {"\\sqrt{g^{i}}", "flush", "line"},
      {"\\sqrt{K_{ij}}", "flush", "line"},
      {"\\sqrt{\\breve{x}_0}", "flush", "line"},
      {"\\sqrt{\\dot{\\mathbf v}_t}", "flush", "line"},
      {"\\sqrt{\\beta^{2}}", "flush", "line"},
      {"\\sqrt{A_i^2}", "line", "line"},
      {"\\sqrt{\\zeta_{k+1}}", "line", "line"},
      {"\\sqrt{\\hat{\\mathbf v}}", "short", "flush"},  // a bold letter's accent
      {"\\sqrt{\\hat{\\mathbf v}_t}", "line", "line"},
      // A superscript on an accented character stands as on the character, under the accent's
      // height.
      {"\\sqrt{\\hat{x}^2}", "short", "flush"},
      {"\\sqrt{\\hat{A}^2}", "flush", "line"},
      {"\\sqrt{\\hat{\\sigma}^2_n}", "flush", "line"},
      // Chromium boxes an italic letter as its upright form, but the sign covers an italic f's
      // tail below it: the tail takes the room of the theme's lift, or asks the larger sign.
      {"\\sqrt{f}", "flush", "line"},
      {"\\sqrt{f^{0}}", "line", "line"},
      {"\\sqrt{f(x)}", "flush", "line"},  // as deep as the parenthesis
      // In a fraction's part, a root is in text style, as inline.
      {"\\frac{1}{\\sqrt{d_k}}", "flush", "flush"},
      {"\\sqrt{\\overline{z}}", "", ""},     // drawn by the theme: no estimate
      {"\\sqrt{\\frac{a}{b}}", "line", ""},  // a fraction in display style: no estimate
      {"\\sqrt{1-\\frac{v^2}{c^2}}", "line", ""},
      {"\\sqrt{\\frac{\\sum_i x_i}{n}}", "", ""},  // a large operator
      {"\\sqrt{\\binom{n}{k}}", "", ""},           // stretched delimiters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root_class(c.tex, Display::kInline), c.in_line) << c.tex << " inline";
    EXPECT_EQ(root_class(c.tex, Display::kBlock), c.display) << c.tex << " display";
  }
}

// The contents of a root that takes the larger of the two signs stand centred in it where the
// estimate is close (a fraction inline): the strut reaches as far above the fraction as the sign
// reaches below it, from the box Chromium gives \frac{a}{b} inline (0.753em up, 0.356em down)
// and the sign's 1.854em. Other contents of that sign stand on none, as the estimate of scripts
// errs upwards too far to tell which sign is drawn.
TEST(RadicandFit, CentresAFractionInTheLargerSign) {
  auto fit =
      root_fit("<mfrac linethickness=\"1px\"><mi>a</mi><mi>b</mi></mfrac>", Display::kInline);
  EXPECT_EQ(fit.sign, RootSign::kTwoSmallest);
  const double asked = 0.753 + 0.356 + 0.085 + 0.068;
  EXPECT_NEAR(fit.strut, 0.753 + (1.854 - asked) / 2, 0.03);
  EXPECT_EQ(
      root_fit(
          "<msub><mover accent=\"true\"><mi>&#x3B2;</mi><mo>&#x2C6;</mo></mover><mi>j</mi></msub>",
          Display::kInline)
          .strut,
      0);
  EXPECT_EQ(
      root_fit("<mfrac linethickness=\"1px\"><mi>a</mi><mi>b</mi></mfrac>", Display::kBlock).sign,
      RootSign::kAny);
  // A fraction in a script is not read as the root's own.
  EXPECT_EQ(
      root_fit("<msup><mi>x</mi><mfrac linethickness=\"1px\"><mn>1</mn><mn>2</mn></mfrac></msup>",
               Display::kInline)
          .strut,
      0);
}

// Chromium lays an italic f out in its upright form's box, which its tail hangs below: the
// contents of a root with one stand on a strut as deep as the tail, and where the smallest sign
// would not cover it, on one deep enough that Chromium draws the larger sign however it rounds the
// contents' box, and no deeper than that sign reaches. A letter whose italic differs from its
// upright form by a rounding's worth stands on none.
TEST(RadicandFit, AnItalicFsTailStandsOnAStrut) {
  const double smallest = 1.187, larger = 1.854, gap = 0.085 + 0.068;
  const auto f = root_fit("<mi>f</mi>", Display::kInline);
  EXPECT_EQ(f.sign, RootSign::kSmallest);
  EXPECT_NEAR(f.depth, 0.225, 0.01);
  EXPECT_EQ(
      root_fit("<mi>f</mi><mo stretchy=\"false\">(</mo><mi>x</mi><mo stretchy=\"false\">)</mo>",
               Display::kInline)
          .depth,
      0);  // the parenthesis reaches as deep
  for (const char* tex :
       {"<mi>x</mi>", "<mi>j</mi>", "<msubsup><mi>A</mi><mi>i</mi><mn>2</mn></msubsup>"}) {
    EXPECT_EQ(root_fit(tex, Display::kInline).depth, 0) << tex;
  }
  const char* tail = "<msup><mi>f</mi><mn>0</mn></msup>";
  const auto f0 = root_fit(tail, Display::kInline);
  EXPECT_EQ(f0.sign, RootSign::kTwoSmallest);
  const double asked = radicand_extent(tail)->ascent + f0.depth + gap;
  EXPECT_GT(asked, smallest + 0.2);
  EXPECT_LT(asked, larger - 0.2);
  Converter c;
  EXPECT_NE(c.convert("\\sqrt{x_f}", Display::kInline).find("<mrow><mspace depth=\""),
            std::string::npos);
}

TEST(RadicandFit, ExtentsFollowTheFontAndTheScripts) {
  auto x = radicand_extent("<mi>x</mi>");
  ASSERT_TRUE(x);
  EXPECT_NEAR(x->ascent, 0.479, 0.03);  // the italic x's ink
  EXPECT_NEAR(x->descent, 0.010, 0.03);
  auto squared = radicand_extent("<msup><mi>x</mi><mn>2</mn></msup>");
  ASSERT_TRUE(squared);
  EXPECT_GT(squared->ascent, x->ascent + 0.2);  // a raised script reaches higher
  auto f = radicand_extent("<mi>f</mi>");       // the italic f's tail, which a label must clear
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->descent, 0.225, 0.03);
  auto sub = radicand_extent("<msub><mi>x</mi><mi>i</mi></msub>");
  ASSERT_TRUE(sub);
  EXPECT_GT(sub->descent, 0.2);
  // Text references and invisible operators are read; what cannot be told is none.
  EXPECT_TRUE(radicand_extent("<mi>f</mi><mo>&#x2061;</mo><mo>&lt;</mo>"));
  EXPECT_FALSE(radicand_extent("<mfrac linethickness=\"1px\"><mi>a</mi><mi>b</mi></mfrac>"));
  EXPECT_FALSE(
      radicand_extent("<mover accent=\"true\" class=\"mathml-overline\"><mi>z</mi><mo "
                      "stretchy=\"true\">\xE2\x80\xBE</mo></mover>"));
  EXPECT_FALSE(radicand_extent("<mi>\xEE\x80\x80</mi>"));  // a private-use character
  EXPECT_FALSE(radicand_extent("<mspace height=\"3pt\"></mspace>"));
}

}  // namespace
}  // namespace vorb::mathml
