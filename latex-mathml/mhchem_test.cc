#include "latex-mathml/mhchem.h"

#include <gtest/gtest.h>

namespace vorb::mathml {
namespace {

TEST(Mhchem, ChemistryBecomesTex) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"H2O", "\\mathrm{H}_{2}\\mathrm{O}"},
      {"2H2O", "2\\,\\mathrm{H}_{2}\\mathrm{O}"},
      {"5 e-", "5\\, \\mathrm{e}^{\\mathord{-}}"},
      {"1/2 O2", "\\frac{1}{2}\\, \\mathrm{O}_{2}"},
      {"2 H2O + 3 (NH4)2S",
       "2\\, \\mathrm{H}_{2}\\mathrm{O} + 3\\, (\\mathrm{N}\\mathrm{H}_{4})_{2}\\mathrm{S}"},
      {"H2O -> 2 ", "\\mathrm{H}_{2}\\mathrm{O}  \\xrightarrow{}  2 "},
      {"H+", "\\mathrm{H}^{\\mathord{+}}"},
      {"CrO4^2-", "\\mathrm{Cr}\\mathrm{O}_{4}^{2\\mathord{-}}"},
      {"[AgCl2]-", "[\\mathrm{Ag}\\mathrm{Cl}_{2}]^{\\mathord{-}}"},
      {"^{227}_{90}Th", "\\prescript{227}{90}{\\mathrm{Th}}"},
      {"A -> B", "\\mathrm{A}  \\xrightarrow{}  \\mathrm{B}"},
      // A lone lower-case letter is a variable only where a formula follows it.
      {"A <=>[x][y] B", "\\mathrm{A}  \\xrightleftharpoons[\\mathrm{y}]{\\mathrm{x}}  \\mathrm{B}"},
      {"x Na + n-Pr", "x \\mathrm{Na} + n\\mathord{-}\\mathrm{Pr}"},
      {"n H2O -> x", "n \\mathrm{H}_{2}\\mathrm{O}  \\xrightarrow{}  \\mathrm{x}"},
      {"A ->[\\text {Fe}][{in water}] B",
       "\\mathrm{A}  \\xrightarrow[\\text{in water}]{\\text{Fe}}  \\mathrm{B}"},
      {"A ->[][$T$] B", "\\mathrm{A}  \\xrightarrow[{T}]{}  \\mathrm{B}"},
      {"C6H5-CHO", "\\mathrm{C}_{6}\\mathrm{H}_{5}\\mathord{-}\\mathrm{C}\\mathrm{H}\\mathrm{O}"},
      {"A#B", "\\mathrm{A}\\mathord{\\equiv}\\mathrm{B}"},
      {"BaSO4 v", "\\mathrm{Ba}\\mathrm{S}\\mathrm{O}_{4}\\downarrow{} "},
      {"CO2 ^ + X", "\\mathrm{C}\\mathrm{O}_{2}\\uparrow{}  + \\mathrm{X}"},
      // A charge in braces is one, not a count and an operator.
      {"Fe^{3+}", "\\mathrm{Fe}^{3\\mathord{+}}"},
      {"Fe^{II}", "\\mathrm{Fe}^{\\mathrm{I}\\mathrm{I}}"},
      {"X^{2--}", "\\mathrm{X}^{2\\mathord{-}\\mathord{-}}"},
      {"X*5H2O", "\\mathrm{X}\\cdot 5\\,\\mathrm{H}_{2}\\mathrm{O}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ce_to_tex(c.in), c.out) << c.in;
}

// A sign that ends a formula unit is its charge whatever follows it: a state symbol, a space, a
// bracket, an arrow or the end. A "-" before more of a formula is a bond; a sign between spaces,
// or inside a script's maths, is an operator.
TEST(Mhchem, ChargesEndTheirUnit) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"Na+(aq)", "\\mathrm{Na}^{\\mathord{+}}(\\mathrm{aq})"},
      {"OH-(aq)", "\\mathrm{O}\\mathrm{H}^{\\mathord{-}}(\\mathrm{aq})"},
      {"Cl-(s)", "\\mathrm{Cl}^{\\mathord{-}}(\\mathrm{s})"},
      {"e-(g)", "\\mathrm{e}^{\\mathord{-}}(\\mathrm{g})"},
      {"SO4^2-(aq)", "\\mathrm{S}\\mathrm{O}_{4}^{2\\mathord{-}}(\\mathrm{aq})"},
      {"Ag+ + Cl-", "\\mathrm{Ag}^{\\mathord{+}} + \\mathrm{Cl}^{\\mathord{-}}"},
      {"NH4+Cl-", "\\mathrm{N}\\mathrm{H}_{4}^{\\mathord{+}}\\mathrm{Cl}^{\\mathord{-}}"},
      {"Na+->", "\\mathrm{Na}^{\\mathord{+}} \\xrightarrow{} "},
      {"Cl-/", "\\mathrm{Cl}^{\\mathord{-}}/"},
      // A parenthesis that holds more than lower-case letters is no state symbol.
      {"A-(B)", "\\mathrm{A}\\mathord{-}(\\mathrm{B})"},
      {"Cl-(Aq)", "\\mathrm{Cl}\\mathord{-}(\\mathrm{Aq})"},
      {"Cl-->", "\\mathrm{Cl}\\mathord{-} \\xrightarrow{} "},
      // A nuclide's numbers stand against its symbol, after an arrow as anywhere.
      {"^{14}_{6}C -> ^{14}_{7}N",
       "\\prescript{14}{6}{\\mathrm{C}}  \\xrightarrow{}  \\prescript{14}{7}{\\mathrm{N}}"},
      {"_{-1}^{0}e + 3 ^{1}_{0}n",
       "\\prescript{0}{-1}{\\mathrm{e}} + 3\\, \\prescript{1}{0}{\\mathrm{n}}"},
      // Scripts before no symbol hang on an empty base.
      {"A + ^{2}", "\\mathrm{A} + {}^{2}"},
      {"C_{n+1}H_{2n+2}", "\\mathrm{C}_{\\mathrm{n}+1}\\mathrm{H}_{2\\mathrm{n}+2}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ce_to_tex(c.in), c.out) << c.in;
}

// A "." or "*" between a formula and what follows it is the addition dot of an adduct: the count
// before it is whole and the count after it is the next unit's. A number that no formula precedes
// keeps its decimal point.
TEST(Mhchem, AdditionDotAndDecimals) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"CuSO4.5H2O", "\\mathrm{Cu}\\mathrm{S}\\mathrm{O}_{4}\\cdot 5\\,\\mathrm{H}_{2}\\mathrm{O}"},
      {"Na2CO3.10H2O",
       "\\mathrm{Na}_{2}\\mathrm{C}\\mathrm{O}_{3}\\cdot 10\\,\\mathrm{H}_{2}\\mathrm{O}"},
      {"KCr(SO4)2.12H2O",
       "\\mathrm{K}\\mathrm{Cr}(\\mathrm{S}\\mathrm{O}_{4})_{2}\\cdot 12\\,"
       "\\mathrm{H}_{2}\\mathrm{O}"},
      {"CaSO4.H2O", "\\mathrm{Ca}\\mathrm{S}\\mathrm{O}_{4}\\cdot \\mathrm{H}_{2}\\mathrm{O}"},
      {"CuSO4 . 5 H2O",
       "\\mathrm{Cu}\\mathrm{S}\\mathrm{O}_{4} \\cdot  5\\, \\mathrm{H}_{2}\\mathrm{O}"},
      {"0.5 H2O", "0.5\\, \\mathrm{H}_{2}\\mathrm{O}"},
      {"1.5O2", "1.5\\,\\mathrm{O}_{2}"},
      {"A + 2.5 B", "\\mathrm{A} + 2.5\\, \\mathrm{B}"},
      {"C_{0.5}", "\\mathrm{C}_{0.5}"},
      // A full stop that no count or formula follows stays one.
      {"A + B .", "\\mathrm{A} + \\mathrm{B} ."},
  };
  for (const Case& c : cases) EXPECT_EQ(ce_to_tex(c.in), c.out) << c.in;
  // The dot reads as the star does.
  for (std::string_view hydrate : {"CuSO4.5H2O", "Na2CO3.10H2O", "KCr(SO4)2.12H2O"}) {
    std::string star(hydrate);
    star[star.rfind('.')] = '*';
    EXPECT_EQ(ce_to_tex(hydrate), ce_to_tex(star)) << hydrate;
  }
}

TEST(Mhchem, UnitsBecomeTex) {
  EXPECT_EQ(pu_to_tex("123 kJ/mol"), "123\\,\\mathrm{kJ}/\\mathrm{mol}");
  EXPECT_EQ(pu_to_tex("1.2e3 kJ mol-1"), "1.2\\times 10^{3}\\,\\mathrm{kJ}\\,\\mathrm{mol}^{-1}");
  EXPECT_EQ(pu_to_tex("1,5 mm2"), "1{,}5\\,\\mathrm{mm}^{2}");
  EXPECT_EQ(pu_to_tex("3 J*s"), "3\\,\\mathrm{J}\\cdot \\,\\mathrm{s}");
}

}  // namespace
}  // namespace vorb::mathml
