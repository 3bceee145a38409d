/*
 * Tests the math layer: comment stripping, definition slicing, the \DeclareMathOperator rewrite,
 * and converter building. They also cover preamble loading, formula conversion and the \newcommand
 * retry. Most tests build a converter, convert formulas with convert_ok, and look for expected
 * fragments in the MathML, or for the warnings produced.
 */
#include "vorb-filter/math.h"

#include <gtest/gtest.h>

namespace vorb::filter {
namespace {

using core::MathSetup;

// On failure the check prints the formula and error. Returning "" makes the caller's find return
// npos, so the test fails instead of dereferencing an empty optional.
std::string convert_ok(mathml::Converter& c, std::string_view tex) {
  ConvertResult r = convert_formula(c, tex, Display::kInline);
  EXPECT_TRUE(r.mathml) << tex << ": " << r.error;
  return r.mathml.value_or("");
}

// Each case checks one rule: an escaped percent stays, an escaped backslash does not protect the
// '%', "\r\n" line ends lose their '\r', and a final "\n" adds no empty line.
TEST(StripTexComments, CutsAtUnescapedPercentPerLine) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a % note\nb", "a \nb"},
      {"50\\% off % c", "50\\% off "},
      {"a\\\\% c", "a\\\\"},
      {"a\r\nb\r\n", "a\nb"},
      {"x\n", "x"},
      {"% only\n\n% comments", "\n\n"},
      {"", ""},
      {"no comment", "no comment"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_tex_comments(c.in), c.out) << c.in;
}

TEST(SplitMacroDefinitions, SlicesEachDefinition) {
  using List = std::vector<std::string_view>;
  // White space before, between and after definitions is dropped, and each slice runs from its
  // command word to its closing brace.
  EXPECT_EQ(split_macro_definitions(" \\newcommand{\\R}{\\mathbb{R}}\n\\def\\e{e} "),
            (List{"\\newcommand{\\R}{\\mathbb{R}}", "\\def\\e{e}"}));
  EXPECT_EQ(split_macro_definitions("\\newcommand*{\\x}[1][0]{#1}"),
            (List{"\\newcommand*{\\x}[1][0]{#1}"}));
  EXPECT_EQ(split_macro_definitions("\\def\\f#1#2{f(#1,#2)}"), (List{"\\def\\f#1#2{f(#1,#2)}"}));
  EXPECT_EQ(split_macro_definitions("\\DeclareMathOperator*{\\argmax}{arg\\,max}"),
            (List{"\\DeclareMathOperator*{\\argmax}{arg\\,max}"}));
  EXPECT_EQ(split_macro_definitions("\\renewcommand\\a{1}\\providecommand{ \\b }{\\}}"),
            (List{"\\renewcommand\\a{1}", "\\providecommand{ \\b }{\\}}"}));
  EXPECT_EQ(split_macro_definitions(" \n\t"), List{});
  // Each refused text breaks one rule. The cases are another command, text after a definition, an
  // unclosed bracket group, a missing body, a \def without a body, an unclosed body, brackets
  // after \DeclareMathOperator, an empty name, and a bare formula.
  for (std::string_view refused :
       {"\\usepackage{amsmath}", "\\newcommand{\\R}{\\mathbb{R}} x", "\\newcommand{\\x}[1{#1}",
        "\\newcommand{\\x}", "\\def\\x", "\\def\\x{unclosed", "\\DeclareMathOperator{\\x}[1]{y}",
        "\\newcommand{}{x}", "x^2"}) {
    EXPECT_EQ(split_macro_definitions(refused), std::nullopt) << refused;
  }
}

TEST(RewriteDeclareMathOperator, BecomesNewcommandWithOperatorname) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"\\DeclareMathOperator{\\Tr}{Tr}", "\\newcommand{\\Tr}{\\operatorname{Tr}}"},
      {"\\DeclareMathOperator*{\\argmax}{arg\\,max}",
       "\\newcommand{\\argmax}{\\operatorname*{arg\\,max}}"},
      {"a \\DeclareMathOperator {\\sgn} {sgn} b", "a \\newcommand{\\sgn}{\\operatorname{sgn}} b"},
      {"\\DeclareMathOperator{\\x}", "\\DeclareMathOperator{\\x}"},
      {"\\DeclareMathOperator{}{x} \\DeclareMathOperator{\\y}{y}",
       "\\DeclareMathOperator{}{x} \\newcommand{\\y}{\\operatorname{y}}"},
      {"no operator", "no operator"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_declare_math_operator(c.in), c.out) << c.in;
}

TEST(BuildMathConverter, LoadsPreambleDefinitions) {
  MathSetup setup;
  // The preamble mixes comments, escaped percents, blank lines, \def with a parameter, a starred
  // operator, and two adjacent definitions on one line. The \renewcommand of \pct must replace the
  // earlier value.
  setup.preamble =
      "% project macros\n"
      "\\newcommand{\\R}{\\mathbb{R}} % the reals\n"
      "\n"
      "\\newcommand{\\pct}{50\\%}\n"
      "\\def\\e{\\mathrm{e}}\n"
      "\\def\\f#1{f(#1)}\n"
      "\\DeclareMathOperator*{\\argmax}{arg\\,max}\n"
      "\\renewcommand{\\pct}{49\\%}\\providecommand{\\pr}{p}\n";
  MathConverterSetup built = build_math_converter(setup);
  EXPECT_EQ(built.warnings, std::vector<std::string>{});
  EXPECT_NE(convert_ok(built.converter, "\\R").find("<mi>\xE2\x84\x9D</mi>"), std::string::npos);
  EXPECT_NE(
      convert_ok(built.converter, "\\pct").find("<mn>49</mn><mi mathvariant=\"normal\">%</mi>"),
      std::string::npos);
  EXPECT_NE(convert_ok(built.converter, "\\e").find("<mi mathvariant=\"normal\">e</mi>"),
            std::string::npos);
  EXPECT_NE(convert_ok(built.converter, "\\f{x}")
                .find("<mi>f</mi><mo stretchy=\"false\">(</mo><mi>x</mi>"),
            std::string::npos);
  // The starred declaration keeps the operator's limits.
  EXPECT_NE(convert_ok(built.converter, "\\argmax_x")
                .find("<munder><mo movablelimits=\"true\" form=\"prefix\" lspace=\"0\" "
                      "rspace=\"0\">arg\xE2\x80\x89max</mo><mi>x</mi></munder>"),
            std::string::npos);
  // \pr was defined by \providecommand, so its formula has no error element.
  EXPECT_EQ(convert_ok(built.converter, "\\pr").find("merror"), std::string::npos);
}

TEST(BuildMathConverter, CommentsAndBlankLinesLoadNothing) {
  // MathSetup takes the macro list first and the preamble second.
  MathConverterSetup built = build_math_converter({{}, "% nothing here\n\n   % still nothing\n"});
  EXPECT_TRUE(built.warnings.empty());
}

TEST(BuildMathConverter, PreambleWithOtherCommandsLoadsNone) {
  // One foreign command refuses the whole preamble, so the valid \Q before it is unknown
  // afterwards.
  MathConverterSetup built =
      build_math_converter({{}, "\\newcommand{\\Q}{\\mathbb{Q}}\n\\usepackage{amsmath}\n"});
  EXPECT_EQ(built.warnings,
            std::vector<std::string>{"math.macros_file: expected only \\newcommand, \\def and "
                                     "\\DeclareMathOperator"});
  EXPECT_NE(convert_ok(built.converter, "\\Q").find("mathml-unknown-cmd"), std::string::npos);
}

TEST(BuildMathConverter, PreambleRedefinesProjectMacroSilently) {
  // The preamble's \newcommand of the macro \R goes through the \renewcommand retry without a
  // warning, and its body wins.
  MathConverterSetup built =
      build_math_converter({{{"R", "\\mathbf{R}"}}, "\\newcommand{\\R}{\\mathbb{R}}"});
  EXPECT_TRUE(built.warnings.empty());
  EXPECT_NE(convert_ok(built.converter, "\\R").find("\xE2\x84\x9D"), std::string::npos);
}

TEST(BuildMathConverter, RefusedMacroIsLeftOutWithWarning) {
  // Only the refused middle macro is left out; the macro after it is still loaded.
  MathConverterSetup built =
      build_math_converter({{{"a", "\\alpha"}, {"bad", "\\frac{"}, {"b", "\\beta"}}, ""});
  EXPECT_EQ(built.warnings,
            std::vector<std::string>{
                "macro `\\bad` could not be parsed: unbalanced braces in a definition"});
  std::string out = convert_ok(built.converter, "\\a\\b");
  EXPECT_NE(out.find("\xCE\xB1"), std::string::npos);
  EXPECT_NE(out.find("\xCE\xB2"), std::string::npos);
}

TEST(BuildMathConverter, FailingPreambleDefinitionsAreNamedOthersStay) {
  // Both failing definitions are named in one warning, joined by "; ", while \a stays loaded.
  MathConverterSetup built =
      build_math_converter({{}, "\\newcommand{\\a}{x}\n\\def\\b#1#3{y}\n\\newcommand{\\c}[x]{z}"});
  ASSERT_EQ(built.warnings.size(), 1u);
  EXPECT_EQ(built.warnings[0],
            "math.macros_file: `\\def\\b#1#3{y}`: \\def with delimited parameters is not "
            "supported; `\\newcommand{\\c}[x]{z}`: invalid number of arguments for \\c");
  EXPECT_NE(convert_ok(built.converter, "\\a").find("<mi>x</mi>"), std::string::npos);
}

TEST(ConvertFormula, SelfRecursiveMacroFailsOnlyItsFormula) {
  // The recursion limit fails only the formula that reaches it; the same converter converts the
  // next one.
  MathConverterSetup built = build_math_converter({{{"loop", "x\\loop"}}, ""});
  ConvertResult bad = convert_formula(built.converter, "\\loop", Display::kInline);
  EXPECT_FALSE(bad.mathml);
  EXPECT_EQ(bad.error, "more than 1000 macro expansions (is a macro defined in terms of itself?)");
  EXPECT_TRUE(convert_formula(built.converter, "x^2", Display::kInline).mathml);
}

TEST(ConvertFormula, DisplayDiffersOnlyInDisplayAttribute) {
  mathml::Converter c;
  std::string tex = "\\sum_{i=1}^n \\frac{a_i}{2} \\begin{pmatrix}1&2\\end{pmatrix}";
  std::string inline_ = *convert_formula(c, tex, Display::kInline).mathml;
  std::string block = *convert_formula(c, tex, Display::kBlock).mathml;
  ASSERT_EQ(block.rfind("<math display=\"block\">", 0), 0u);
  // 22 is the length of "<math display=\"block\">". Apart from that opening tag, the block output
  // must match the inline one.
  EXPECT_EQ("<math>" + block.substr(22), inline_);
}

TEST(ConvertFormula, EndsWithAnnotationOfRewrittenSource) {
  mathml::Converter c;
  // The annotation holds the rewritten source with "<" and ">" escaped.
  std::string out = convert_ok(c, "\\DeclareMathOperator{\\Tr}{Tr}\\Tr a<b>c");
  EXPECT_TRUE(out.ends_with(
      "<annotation encoding=\"application/x-tex\">\\newcommand{\\Tr}{\\operatorname{Tr}}\\Tr "
      "a&lt;b&gt;c</annotation></semantics></math>"))
      << out;
  // The operator stays for later formulas of the same converter.
  EXPECT_NE(convert_ok(c, "\\Tr").find("<mi>Tr</mi>"), std::string::npos);
}

TEST(ParseMacroDefinitions, NewcommandOnDefinedNameIsRetriedAsRenew) {
  mathml::Converter c;
  // The second \newcommand of \x succeeds only through the retry as \renewcommand.
  EXPECT_EQ(parse_macro_definitions(c, "\\newcommand{\\x}{1}"), std::nullopt);
  EXPECT_EQ(parse_macro_definitions(c, "\\newcommand{\\x}{2}"), std::nullopt);
  EXPECT_NE(convert_ok(c, "\\x").find("<mn>2</mn>"), std::string::npos);
  // Made directly, the second definition fails: the retry is this layer's.
  EXPECT_FALSE(convert_formula(c, "\\newcommand{\\x}{3}", Display::kInline).mathml);
}

TEST(LatexToMathml, UsesSetupMacrosAndReportsErrors) {
  // The macro \R and the preamble's \N must both reach the formula, and a conversion error is
  // passed back as text.
  MathSetup setup{{{"R", "\\mathbb{R}"}}, "\\def\\N{\\mathbb{N}}"};
  ConvertResult ok = latex_to_mathml("\\R \\N", Display::kInline, setup);
  ASSERT_TRUE(ok.mathml) << ok.error;
  EXPECT_NE(ok.mathml->find("\xE2\x84\x9D"), std::string::npos);
  EXPECT_NE(ok.mathml->find("\xE2\x84\x95"), std::string::npos);
  ConvertResult bad = latex_to_mathml("\\frac{a", Display::kBlock, setup);
  EXPECT_FALSE(bad.mathml);
  EXPECT_EQ(bad.error, "missing } after the argument of \\frac");
}

}  // namespace
}  // namespace vorb::filter
