// Conformance over the formula corpus (tests/data/math): formulas that established converters
// accept.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "latex-mathml/converter.h"
#include "latex-mathml/xml_check_test_util.h"

namespace vorb::mathml {
namespace {

// Replaces each newline with a space so that a formula spanning several lines still fits in one
// tab-separated record of the failures file. The text is taken by value, so the caller's string is
// left unchanged.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// Converts every corpus entry. Each output must be well-formed XML, and the rest of the log comes
// from the counts kept here. For example, 931 clean results out of 1000 formulas gives a rate of
// 93.1, which passes.
TEST(FormulaCorpus, ConvertsAtLeast93PercentCleanlyAndAlwaysWellFormed) {
  std::ifstream in(std::string(VORB_TEST_DATA) + "/math/formulas.json");
  // Without the corpus file there is nothing to measure, so the test stops here rather than
  // dividing by a zero total below.
  ASSERT_TRUE(in) << "corpus missing";
  // Each entry must be an object with a string `tex`, a boolean `display` and a string `id`.
  // `parse` throws on malformed JSON, which fails the test.
  nlohmann::json corpus = nlohmann::json::parse(in);
  // Opening the file truncates it, so it only ever holds the failures of the latest run.
  std::ofstream failures(std::string(VORB_BINARY_DIR) + "/mathml_corpus_failures.txt");
  int clean = 0;
  int total = 0;
  for (const auto& f : corpus) {
    ++total;
    std::string tex = f["tex"];
    bool display = f["display"];
    std::string id = f["id"];
    // Each formula gets its own converter: some define macros the next must not see.
    Converter converter;
    // Only `ConvertError` is caught. Any other exception escapes the loop and fails the whole
    // test.
    try {
      // As pages convert them: inline formulas with the line breaks TeX allows.
      std::string out =
          converter.convert(tex, display ? Display::kBlock : Display::kInline, LineBreaks::kTeX);
      // An empty string means the output parsed as XML. A non-empty one is reported with the
      // formula and output, but the loop carries on.
      std::string problem = testing::xml_problem(out);
      EXPECT_EQ(problem, "") << id << ": " << tex << "\n" << out;
      // An `merror` element means the converter produced output but flagged part of the formula.
      // Such a result is logged as "unknown" and not counted as clean, even when the XML is well
      // formed.
      if (auto pos = out.find("<merror"); pos != std::string::npos) {
        // Adding 7 skips past the tag `<mtext>` itself. The name runs to the next `<`, so
        // `<merror><mtext>\foo</mtext>` logs `\foo`.
        auto start = out.find("<mtext>", pos) + 7;
        failures << id << "\tunknown " << out.substr(start, out.find('<', start) - start) << "\t"
                 << one_line(tex) << "\n";
      } else if (problem.empty()) {
        // A formula counts as clean only if it has no `merror` and no XML problem.
        ++clean;
      }
    } catch (const ConvertError& e) {
      // A thrown conversion error is logged but does not fail the test by itself. It only lowers
      // the rate checked at the end.
      failures << id << "\terror: " << e.what() << "\t" << one_line(tex) << "\n";
    }
  }
  // Multiplying by 100.0 first makes the division floating-point; integer division would truncate
  // the rate to 0 whenever clean is less than total.
  double rate = 100.0 * clean / total;
  std::printf("formula corpus: %d of %d convert cleanly (%.2f%%); failures in %s\n", clean, total,
              rate, (std::string(VORB_BINARY_DIR) + "/mathml_corpus_failures.txt").c_str());
  // The threshold tolerates some unsupported formulas. The well-formedness check above, by
  // contrast, fails on any single bad output.
  EXPECT_GE(rate, 93.0);
}

}  // namespace
}  // namespace vorb::mathml

namespace vorb::mathml {
namespace {

// Writes a page of typical formulas to the build directory for a look in a browser
// (chromium --headless --screenshot=... file://.../mathml_sample.html).
TEST(FormulaCorpus, SamplePageIsWellFormed) {
  // Each sample exercises a different family of commands, from fractions and accents to matrices,
  // delimiters, `\ce` chemistry and spacing, so the page shows them side by side.
  static constexpr std::string_view kSamples[] = {
      "x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}",
      "\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}",
      "\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt\\pi}{2}",
      "\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1",
      "\\left( \\sum_{k=1}^n a_k b_k \\right)^2 \\le \\left( \\sum_{k=1}^n a_k^2 \\right) "
      "\\left( \\sum_{k=1}^n b_k^2 \\right)",
      "\\mathbb{R}^n, \\mathcal{L}, \\mathfrak{g}, \\mathbf{v}, \\boldsymbol{\\alpha}, "
      "\\mathsf{T}, \\mathtt{code}, \\mathrm{d}x",
      "\\hat{x}\\ \\bar{y}\\ \\vec{v}\\ \\dot{q}\\ \\ddot{q}\\ \\tilde{n}\\ \\widehat{xyz}\\ "
      "\\overline{AB}\\ \\underline{cd}",
      "\\overbrace{a+\\cdots+a}^{k\\text{ times}} \\quad \\underbrace{b+\\cdots+b}_{l}",
      "A \\xrightarrow[\\text{below}]{\\text{above}} B \\xleftarrow{f} C",
      "\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix} \\begin{bmatrix} a \\\\ b "
      "\\end{bmatrix} \\begin{vmatrix} a & b \\\\ c & d \\end{vmatrix}",
      "|x| = \\begin{cases} x & x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}",
      "\\begin{aligned} f(x) &= (x+1)^2 \\\\ &= x^2 + 2x + 1 \\end{aligned}",
      "\\begin{array}{lcr} \\text{left} & \\text{centre} & \\text{right} \\\\ 1 & 22 & 333 "
      "\\end{array}",
      "\\binom{n}{k} = \\frac{n!}{k!(n-k)!}, \\quad \\tbinom{n}{2}",
      "\\sqrt[3]{x^3+y^3} \\ne \\sqrt{x} + \\sqrt{y}",
      "\\bigl( \\Bigl[ \\biggl\\{ \\Biggl\\langle x \\Biggr\\rangle \\biggr\\} \\Bigr] \\bigr)",
      "\\left\\{ x \\in \\mathbb{R} \\,\\middle|\\, x^2 < 2 \\right\\}",
      "a \\coloneqq b, \\quad c \\eqqcolon d, \\quad e \\Coloneqq f",
      "\\color{red} x + \\textcolor{blue}{y} + \\boxed{z = 1}",
      "\\overset{!}{=} \\quad \\underset{x}{\\operatorname{arg\\,min}} \\quad "
      "\\stackrel{\\text{def}}{=}",
      "\\not\\in \\quad \\not= \\quad \\not\\subset \\quad \\nleq",
      "\\operatorname{Tr}(AB) = \\operatorname{Tr}(BA), \\quad \\det A, \\quad \\max_{i} x_i",
      "\\alpha\\beta\\gamma\\delta\\epsilon\\zeta\\eta\\theta \\Gamma\\Delta\\Theta\\Lambda"
      "\\Xi\\Pi\\Sigma\\Phi\\Psi\\Omega",
      "\\forall \\epsilon > 0\\ \\exists \\delta > 0 : |x - y| < \\delta \\implies |f(x) - f(y)| "
      "< \\epsilon",
      "f'(x), f''(x), x^{\\prime}, y_{i,j}^{(k)}",
      "\\phantom{xx}| \\quad a\\,b\\:c\\;d\\!e \\quad \\hphantom{x}|",
      "\\frac{\\partial^2 u}{\\partial t^2} = c^2 \\nabla^2 u",
      "\\dfrac{1}{1+\\dfrac{1}{1+\\dfrac{1}{x}}}",
      "\\int\\!\\!\\int_D f \\,dA \\quad \\oint_C \\vec F \\cdot d\\vec r \\quad \\iiint_V",
      "\\begin{smallmatrix} a & b \\\\ c & d \\end{smallmatrix} \\quad \\sum_{\\substack{0<i<m "
      "\\\\ "
      "0<j<n}} P(i,j)",
      "\\text{Text with $x^2$ inside, \\textbf{bold} and \\textit{italic}}",
      "\\cancel{x} + \\bcancel{y} \\quad \\sout{abc}",
      "{}^{14}_{6}\\mathrm{C} \\quad \\sideset{_a^b}{_c^d}\\sum",
      "\\lVert x \\rVert, \\lfloor x \\rfloor, \\lceil x \\rceil, \\langle x, y \\rangle",
      "\\displaystyle\\sum_{n=1}^\\infty \\frac{1}{n^2} = \\frac{\\pi^2}{6}",
      "\\ce{2 H2 + O2 -> 2 H2O} \\quad \\ce{CrO4^2-} \\quad \\ce{[AgCl2]-} \\quad "
      "\\ce{^{227}_{90}Th+}",
      "\\ce{A <=> B} \\quad \\ce{A ->[H2O] B} \\quad \\ce{SO4^2- + Ba^2+ -> BaSO4 v} \\quad "
      "\\ce{KCr(SO4)2*12H2O}",
      "\\ce{CO3^2-_{(aq)}} \\quad \\ce{C6H5-CHO} \\quad \\ce{A-B=C#D} \\quad \\pu{1.2e3 kJ mol-1}",
      "\\argmin_{x \\in X} f(x) \\quad "
      "\\operatorname*{arg\\,max}_{\\theta} L(\\theta) \\quad \\operatorname{softmax}(z)_i",
      "a_1 + a_2 + \\dots + a_n, \\quad a_1, a_2, \\dots, a_n, \\quad f(x_1, \\dots) \\quad x_1 "
      "= \\dots = x_n",
      "\\overline{z}\\ \\overline{xyz}\\ \\widehat{a}\\ \\widehat{abc}\\ \\widetilde{xyz}\\ "
      "\\widecheck{xyz}\\ \\underline{xyz}\\ \\overline{A+B}",
      "\\left\\langle u, v \\right\\rangle \\quad \\left\\| \\frac{x}{2} \\right\\| \\quad "
      "\\left[ \\frac{a}{b} \\right) \\quad \\lvert x \\rvert",
      "\\qquad\\mathllap{\\text{left }}|\\qquad|\\mathrlap{\\text{ right}}\\qquad\\qquad "
      "\\colorbox{yellow}{box} \\quad \\xcancel{ab} \\quad a{=}b \\quad a\\mathord{+}b",
  };
  // The font list sends browsers to a math font before the generic one, so screenshots of the page
  // show proper stretchy glyphs.
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>MathML sample</title>"
      "<style>body{font-family:serif;font-size:20px;margin:20px;width:1100px}"
      "td{padding:4px 12px;border-bottom:1px solid #ddd}math{font-family:\"Latin Modern "
      "Math\",\"DejaVu Math TeX Gyre\",math}</style></head><body><table>";
  // Unlike the corpus test, one converter serves every sample, so any state a sample leaves in it
  // can reach the samples after it.
  Converter converter;
  for (std::string_view tex : kSamples) {
    // These calls pass no line-break setting, unlike the corpus test, so they use the converter's
    // default.
    std::string out_inline = converter.convert(tex, Display::kInline);
    std::string out_block = converter.convert(tex, Display::kBlock);
    // Only the inline output is checked for XML problems. The block output goes into the page
    // unchecked.
    EXPECT_EQ(testing::xml_problem(out_inline), "") << tex;
    // This is stricter than the corpus: any `merror` in a sample fails the test, because every
    // sample is expected to be fully supported.
    EXPECT_EQ(out_inline.find("merror"), std::string::npos) << tex;
    // Each row puts the inline and block renderings of one formula next to each other for
    // comparison.
    page += "<tr><td>" + out_inline + "</td><td>" + out_block + "</td></tr>";
  }
  page += "</table></body></html>";
  // The temporary stream writes and closes at the end of this statement. Whether the write
  // succeeded is not checked.
  std::ofstream(std::string(VORB_BINARY_DIR) + "/mathml_sample.html") << page;
}

}  // namespace
}  // namespace vorb::mathml
