#include "latex-mathml/converter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "latex-mathml/parser.h"
#include "latex-mathml/xml_check_test_util.h"

namespace vorb::mathml {
namespace {

// The MathML inside <semantics>, without the annotation.
std::string body(Converter& c, std::string_view tex) {
  std::string out = c.convert(tex, Display::kInline);
  EXPECT_EQ(testing::xml_problem(out), "") << tex << "\n" << out;
  std::size_t start = out.find("<semantics>") + 11;
  std::size_t end = out.find("<annotation");
  return out.substr(start, end - start);
}

std::string body(std::string_view tex) {
  Converter c;
  return body(c, tex);
}

std::string error_of(Converter& c, std::string_view tex) {
  try {
    c.convert(tex, Display::kInline);
  } catch (const ConvertError& e) {
    return e.what();
  }
  return "(no error)";
}

std::string error_of(std::string_view tex) {
  Converter c;
  return error_of(c, tex);
}

TEST(Converter, WrapsInSemanticsWithEscapedSource) {
  Converter c;
  EXPECT_EQ(c.convert("a<b", Display::kInline),
            "<math><semantics><mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi></mrow><annotation "
            "encoding=\"application/x-tex\">a&lt;b</annotation></semantics></math>");
  EXPECT_EQ(c.convert("x", Display::kBlock),
            "<math display=\"block\"><semantics><mi>x</mi><annotation "
            "encoding=\"application/x-tex\">x</annotation></semantics></math>");
}

// The annotation holds the source as XML text: markup characters escaped, bytes that are not
// UTF-8 and control characters XML cannot hold replaced, everything else as written.
TEST(Converter, AnnotatesWithTheSourceAsXmlText) {
  struct Annotation {
    std::string_view tex, text;
  } cases[] = {
      {"\\text{a&b}>c<d", "\\text{a&amp;b}&gt;c&lt;d"},
      {"<x>", "&lt;x&gt;"},
      {"\\alpha\\text{\xC3\xA9\xE2\x82\xAC}\xF0\x9D\x94\xB8",
       "\\alpha\\text{\xC3\xA9\xE2\x82\xAC}\xF0\x9D\x94\xB8"},
      {"a\\\\\tb\\\\\nc\\\\\rd", "a\\\\\tb\\\\\nc\\\\\rd"},
      {"a\x01"
       "b\x7F"
       "c\xFF"
       "d",
       "a\uFFFD"
       "b\uFFFD"
       "c\uFFFD"
       "d"},
      // An overlong form, a surrogate and a cut-off character: each byte replaced.
      {"\xC0\xAF"
       "x\xED\xA0\x80"
       "y\xE2\x82",
       "\uFFFD\uFFFD"
       "x\uFFFD\uFFFD\uFFFD"
       "y\uFFFD\uFFFD"},
  };

  for (const Annotation& a : cases) {
    Converter c;
    const std::string out = c.convert(a.tex, Display::kInline);
    const std::string_view open = "<annotation encoding=\"application/x-tex\">";
    const std::size_t start = out.find(open) + open.size();
    EXPECT_EQ(out.substr(start, out.find("</annotation>") - start), a.text) << a.tex;
  }
}

struct Case {
  std::string_view tex;
  std::string_view mathml;
};

class Renders : public ::testing::TestWithParam<Case> {};

TEST_P(Renders, Exactly) { EXPECT_EQ(body(GetParam().tex), GetParam().mathml); }

INSTANTIATE_TEST_SUITE_P(
    Converter, Renders,
    ::testing::Values(
        Case{"12.5x", "<mrow><mn>12.5</mn><mi>x</mi></mrow>"},
        Case{"a-b", "<mrow><mi>a</mi><mo>\xE2\x88\x92</mo><mi>b</mi></mrow>"},
        Case{"x^2_i", "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>"},
        Case{"x^23", "<mrow><msup><mi>x</mi><mn>2</mn></msup><mn>3</mn></mrow>"},
        // Primes follow their base on the line (their glyphs are raised already); other scripts
        // go on the base and primes together.
        Case{"f'", "<mrow><mi>f</mi><mo lspace=\"0\" rspace=\"0\">\xE2\x80\xB2</mo></mrow>"},
        Case{"f^\\prime", "<mrow><mi>f</mi><mo lspace=\"0\" rspace=\"0\">\xE2\x80\xB2</mo></mrow>"},
        Case{
            "f''^2",
            "<msup><mrow><mi>f</mi><mo lspace=\"0\" rspace=\"0\">\xE2\x80\xB3</mo></mrow><mn>2</mn>"
            "</msup>"},
        // y_i' is y_i^\prime: the subscript starts under the prime, which keeps its place and
        // whose phantom keeps its width among the scripts; a superscript comes after it.
        Case{"y_i'",
             "<msubsup><mrow><mi>y</mi><mpadded width=\"0\"><mo lspace=\"0\" "
             "rspace=\"0\">\xE2\x80\xB2"
             "</mo></mpadded></mrow><mi>i</mi><mpadded height=\"0\" depth=\"0\" scriptlevel=\"+0\">"
             "<mphantom><mo lspace=\"0\" "
             "rspace=\"0\">\xE2\x80\xB2</mo></mphantom></mpadded></msubsup>"},
        Case{"y_i'^2",
             "<msubsup><mrow><mi>y</mi><mpadded width=\"0\"><mo lspace=\"0\" "
             "rspace=\"0\">\xE2\x80\xB2"
             "</mo></mpadded></mrow><mi>i</mi><mrow><mpadded height=\"0\" depth=\"0\" "
             "scriptlevel=\"-1\"><mphantom><mo lspace=\"0\" "
             "rspace=\"0\">\xE2\x80\xB2</mo></mphantom>"
             "</mpadded><mn>2</mn></mrow></msubsup>"},
        Case{"\\frac12", "<mfrac linethickness=\"1px\"><mn>1</mn><mn>2</mn></mfrac>"},
        Case{"\\dfrac{a}{b}",
             "<mstyle displaystyle=\"true\" scriptlevel=\"0\"><mfrac "
             "linethickness=\"1px\"><mi>a</mi><mi>b</mi></mfrac>"
             "</mstyle>"},
        Case{"a \\over b", "<mfrac linethickness=\"1px\"><mi>a</mi><mi>b</mi></mfrac>"},
        // A fraction in a fraction stands in a row of its own.
        Case{"\\frac{\\frac ab}{{1 \\over 2}}",
             "<mfrac linethickness=\"1px\"><mrow><mfrac "
             "linethickness=\"1px\"><mi>a</mi><mi>b</mi></mfrac></mrow><mrow><mfrac "
             "linethickness=\"1px\"><mn>1</mn><mn>2</"
             "mn>"
             "</mfrac></mrow></mfrac>"},
        // A root over one line that the smallest radical sign covers is marked short: the theme
        // takes its sign from a face with no larger one, and its contents stand on a strut, so the
        // sign stays where the font draws it.
        Case{"\\sqrt[3]{x}",
             "<mroot class=\"mathml-short-root\"><mrow><mrow><mspace height=\"0.7em\"></mspace>"
             "<mi>x</mi></mrow></mrow><mn>3</mn></mroot>"},
        Case{"\\sqrt{c^2+\\hat{x}}",
             "<msqrt class=\"mathml-short-root\"><mrow><mspace "
             "height=\"0.7em\"></mspace><mrow><msup>"
             "<mi>c</mi><mn>2</mn></msup><mo>+</mo><mover accent=\"true\"><mi>x</mi><mo "
             "stretchy=\"false\" style=\"transform:translateX(0.066em)\">\xCB\x86</mo></mover>"
             "</mrow></mrow></msqrt>"},
        // Taller or deeper contents than the smallest sign covers take their sign from a face that
        // holds the next size too, and stand on no strut; a root's contents are one row all the
        // same, over whose box the theme draws the bar.
        Case{"\\sqrt{\\hat{\\beta}_j}",
             "<msqrt class=\"mathml-line-root\"><mrow><msub><mover accent=\"true\">"
             "<mi>\xCE\xB2</mi><mo stretchy=\"false\" style=\"transform:translateX(0.145em)\">"
             "\xCB\x86</mo></mover><mi>j</mi></msub></mrow></msqrt>"},
        // A fraction inline needs the larger sign, and stands on a strut that centres it there.
        Case{"\\sqrt{\\frac{a}{b}}",
             "<msqrt class=\"mathml-line-root\"><mrow><mspace "
             "height=\"1.0347em\"></mspace><mfrac linethickness=\"1px\"><mi>a</"
             "mi><mi>b</mi></mfrac></mrow></msqrt>"},
        Case{
            "\\sqrt{\\widehat{ab}}",
            "<msqrt><mrow><mover accent=\"true\"><mrow><mi>a</mi><mi>b</mi></mrow>"
            "<mo stretchy=\"true\" lspace=\"0\" rspace=\"0\">\xCC\x82</mo></mover></mrow></msqrt>"},
        // A large operator alone takes no space on either side.
        Case{"\\sum_{i}^{n}",
             "<munderover><mo lspace=\"0\" "
             "rspace=\"0\">\xE2\x88\x91</mo><mi>i</mi><mi>n</mi></munderover>"},
        Case{"\\sum\\limits_i",
             "<munder><mo movablelimits=\"false\" lspace=\"0\" "
             "rspace=\"0\">\xE2\x88\x91</mo><mi>i</mi>"
             "</munder>"},
        // An integral's scripts are marked: the theme takes back the width Chromium counts twice.
        Case{"\\int_0^1",
             "<msubsup class=\"mathml-integral\"><mo lspace=\"0\" "
             "rspace=\"0\">\xE2\x88\xAB</mo><mn>0</mn><mn>1</mn></msubsup>"},
        Case{"\\lim_{x} f",
             "<mrow><munder><mo movablelimits=\"true\" form=\"prefix\" lspace=\"0\" "
             "rspace=\"0\">lim</mo>"
             "<mi>x</mi></munder><mo rspace=\"0.1667em\">&#x2061;</mo><mi>f</mi></mrow>"},
        Case{"\\max(a)",
             "<mrow><mo movablelimits=\"true\" form=\"prefix\" lspace=\"0\" "
             "rspace=\"0\">max</mo><mo>"
             "&#x2061;</mo><mo stretchy=\"false\">(</mo><mi>a</mi><mo "
             "stretchy=\"false\">)</mo></mrow>"},
        Case{"\\sin x", "<mrow><mi>sin</mi><mo rspace=\"0.1667em\">&#x2061;</mo><mi>x</mi></mrow>"},
        // A thin space before a bar (an ordinary symbol) or a fenced group, none before an opening
        // delimiter, \bigl( included.
        Case{"\\sin|x|",
             "<mrow><mi>sin</mi><mo rspace=\"0.1667em\">&#x2061;</mo><mo stretchy=\"false\" "
             "lspace=\"0\" rspace=\"0\">|</mo><mi>x</mi><mo stretchy=\"false\" lspace=\"0\" "
             "rspace=\"0\">|</mo></mrow>"},
        Case{"\\sin\\left(x\\right)",
             "<mrow><mi>sin</mi><mo rspace=\"0.1667em\">&#x2061;</mo><mrow><mo fence=\"true\" "
             "form=\"prefix\" stretchy=\"false\">(</mo><mi>x</mi><mo fence=\"true\" "
             "form=\"postfix\" "
             "stretchy=\"false\">)</mo></mrow></mrow>"},
        Case{
            "\\sin\\langle x",
            "<mrow><mi>sin</mi><mo>&#x2061;</mo><mo stretchy=\"false\" form=\"prefix\">\xE2\x9F\xA8"
            "</mo><mi>x</mi></mrow>"},
        // Labelled arrows are relations (spaced by their arrow), none spaced in a script; a label
        // is at least 2.5em of its size wide, so the arrow stretches to 1.75em at least.
        Case{"a\\xrightarrow{f}b",
             "<mrow><mi>a</mi><mover><mo stretchy=\"true\" minsize=\"1.75em\">\xE2\x86\x92</mo>"
             "<mpadded depth=\"0.245em\" voffset=\"-0.805em\"><munder "
             "accentunder=\"true\"><mrow><mspace "
             "width=\"0.5em\"></mspace><mi>f</mi><mspace width=\"0.5em\"></mspace></mrow><mspace "
             "width=\"2.5em\"></mspace></munder></mpadded></mover><mi>b</mi></mrow>"},
        Case{"x^{\\xrightarrow{f}}",
             "<msup><mi>x</mi><mover><mo stretchy=\"true\" minsize=\"1.75em\" lspace=\"0\" "
             "rspace=\"0\">\xE2\x86\x92</mo>"
             "<mpadded depth=\"0.245em\" voffset=\"-0.805em\"><munder "
             "accentunder=\"true\"><mrow><mspace "
             "width=\"0.5em\"></mspace><mi>f</mi><mspace width=\"0.5em\"></mspace></mrow><mspace "
             "width=\"2.5em\"></mspace></munder></mpadded></mover></msup>"},
        // Punctuation takes no thin space after it in a script, as TeX sets x_{i,j}; \colon keeps
        // amsmath's kerns beside it everywhere.
        Case{"x_{i,j}",
             "<msub><mi>x</mi><mrow><mi>i</mi><mo separator=\"true\" lspace=\"0\" "
             "rspace=\"0\">,</mo><mi>j</mi></mrow></msub>"},
        Case{"f\\colon X^{g\\colon Y;Z}",
             "<mrow><mi>f</mi><mo lspace=\"0.1111em\" rspace=\"0.3333em\">:</mo><msup><mi>X</mi>"
             "<mrow><mi>g</mi><mo lspace=\"0.1111em\" rspace=\"0.3333em\">:</mo><mi>Y</mi><mo "
             "separator=\"true\" lspace=\"0\" rspace=\"0\">;</mo><mi>Z</mi></mrow></msup></mrow>"},
        // A braced operator name is a script of its own: the name and its application in a row.
        Case{"\\sigma_{\\max}",
             "<msub><mi>\xCF\x83</mi><mrow><mo movablelimits=\"true\" form=\"prefix\" lspace=\"0\" "
             "rspace=\"0\">max</mo><mo>&#x2061;</mo></mrow></msub>"},
        // \vdots is TeX's tall box, its dots at the bottom.
        Case{"\\vdots",
             "<mpadded height=\"1.5em\" depth=\"0\" voffset=\"0.107em\"><mi "
             "mathvariant=\"normal\">\xE2\x8B\xAE</mi></mpadded>"},
        Case{"\\sin(x)",
             "<mrow><mi>sin</mi><mo>&#x2061;</mo><mo stretchy=\"false\">(</mo><mi>x</mi><mo "
             "stretchy=\"false\">)</mo></mrow>"},
        Case{"\\operatorname{Tr}", "<mrow><mi>Tr</mi><mo>&#x2061;</mo></mrow>"},
        Case{"\\mathbb{R}\\mathcal{L}\\mathfrak{g}\\mathbf{v}",
             "<mrow><mi>\xE2\x84\x9D</mi><mi>\xE2\x84\x92</mi><mi>\xF0\x9D\x94\xA4</mi>"
             "<mi>\xF0\x9D\x90\xAF</mi></mrow>"},
        Case{"\\mathrm{d}x", "<mrow><mi mathvariant=\"normal\">d</mi><mi>x</mi></mrow>"},
        Case{"\\mathrm{max}", "<mi>max</mi>"},
        Case{"\\Gamma\\alpha",
             "<mrow><mi mathvariant=\"normal\">\xCE\x93</mi><mi>\xCE\xB1</mi></mrow>"},
        Case{"\\text{if $x$ and}",
             "<mrow><mtext>if\xC2\xA0</mtext><mi>x</mi><mtext>\xC2\xA0"
             "and</mtext></mrow>"},
        // Around a fraction of one line over another in text style, a fence gets the width of its
        // third size, with room beside its ink (more on its outer side); the bar between,
        // assembled, is moved back to the font's place.
        Case{"\\left(\\frac{a}{b}\\middle|c\\right.",
             "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
             "style=\"width:0.529em;padding-left:0.096em;padding-right:0.029em\">(</mo>"
             "<mfrac linethickness=\"1px\"><mi>a</mi><mi>b</mi></mfrac><mo fence=\"true\" "
             "form=\"infix\" "
             "stretchy=\"true\" symmetric=\"true\" lspace=\"0.05em\" rspace=\"0.05em\" "
             "style=\"margin-left:-0.1em;margin-right:0.1em\">|</mo><mi>c</mi></mrow>"},
        // An accent over one letter stands where the font's attachment puts it: right of the
        // middle of an italic x; over a letter in upright roman, in the middle.
        Case{"\\hat{x}",
             "<mover accent=\"true\"><mi>x</mi><mo stretchy=\"false\" "
             "style=\"transform:translateX(0.066em)\">\xCB\x86</mo></mover>"},
        Case{"\\hat{\\mathrm{x}}",
             "<mover accent=\"true\"><mi mathvariant=\"normal\">x</mi><mo "
             "stretchy=\"false\">\xCB\x86"
             "</mo></mover>"},
        Case{"|x|",
             "<mrow><mo stretchy=\"false\" lspace=\"0\" rspace=\"0\">|</mo><mi>x</mi><mo "
             "stretchy=\"false\" lspace=\"0\" rspace=\"0\">|</mo></mrow>"},
        Case{"\\overbrace{ab}^{n}",
             "<mover><mover accent=\"true\" "
             "class=\"mathml-brace\"><mrow><mi>a</mi><mi>b</mi></mrow><mo "
             "stretchy=\"true\">\xE2\x8F\x9E</mo></mover><mi>n</mi></mover>"},
        Case{"\\not\\in \\not= \\not\\prec",
             "<mrow><mo rspace=\"0\">\xE2\x88\x89</mo><mo lspace=\"0\" "
             "rspace=\"0\">\xE2\x89\xA0</mo>"
             "<mo lspace=\"0\">\xE2\x8A\x80</mo></mrow>"},
        Case{"\\not\\smile", "<mo>\xE2\x8C\xA3\xCC\xB8</mo>"},
        Case{"a\\,b", "<mrow><mi>a</mi><mspace width=\"0.1667em\"></mspace><mi>b</mi></mrow>"},
        // A negative kern takes its width back as a margin too: Chromium draws no negative width.
        Case{"\\kern-2mu", "<mspace width=\"-0.1111em\" style=\"margin-left:-0.1111em\"></mspace>"},
        Case{"a\\!b",
             "<mrow><mi>a</mi><mspace width=\"-0.1667em\" style=\"margin-left:-0.1667em\">"
             "</mspace><mi>b</mi></mrow>"},
        // Relations side by side are spaced as one: nothing between them.
        Case{"\\coloneqq\\eqqcolon",
             "<mrow><mo rspace=\"0\">\xE2\x89\x94</mo><mo lspace=\"0\">\xE2\x89\x95</mo></mrow>"},
        Case{"\\color{red}x+y",
             "<mstyle mathcolor=\"red\"><mrow><mi>x</mi><mo>+</mo><mi>y</mi></mrow></mstyle>"},
        Case{"\\textcolor{#0a0}{x}", "<mstyle mathcolor=\"#0a0\"><mi>x</mi></mstyle>"},
        Case{"\\boxed{x}",
             "<mrow style=\"border:0.06em solid;padding:0.2em 0.3em\"><mi>x</mi></mrow>"},
        Case{"\\phantom{x}", "<mphantom><mi>x</mi></mphantom>"},
        // A label over a relation: the relation keeps its size and its spaces, the label stands
        // lowered to TeX's gap.
        Case{
            "\\overset{!}{=}",
            "<mrow><mspace width=\"0.2778em\"></mspace><mover><mo stretchy=\"false\" lspace=\"0\" "
            "rspace=\"0\">=</mo><mpadded depth=\"0.028em\" voffset=\"-0.14em\"><mo "
            "form=\"postfix\">!</mo></mpadded></mover><mspace width=\"0.2778em\"></mspace></mrow>"},
        // A small matrix: rows a strut of 0.6em of the text apart, columns a thick space apart.
        Case{"\\begin{smallmatrix}a&b\\\\c&d\\end{smallmatrix}",
             "<mstyle scriptlevel=\"1\"><mtable><mtr><mtd style=\"padding:0\"><mrow><mspace "
             "height=\"0.6em\" depth=\"0.257em\"></mspace><mi>a</mi></mrow></mtd><mtd "
             "style=\"padding:0 0 0 0.397em\"><mi>b</mi></mtd></mtr><mtr><mtd "
             "style=\"padding:0\"><mrow><mspace height=\"0.6em\" "
             "depth=\"0.257em\"></mspace><mi>c</mi></mrow></mtd><mtd "
             "style=\"padding:0 0 0 0.397em\"><mi>d</mi></mtd></mtr></mtable></mstyle>"},
        // A continued fraction's numerator holds a strut, as amsmath's does.
        Case{"\\cfrac{1}{x}",
             "<mstyle displaystyle=\"true\" scriptlevel=\"0\"><mfrac "
             "linethickness=\"1px\"><mrow><mspace "
             "height=\"0.85em\" depth=\"0.35em\"></mspace><mn>1</mn></mrow><mi>x</mi></mfrac>"
             "</mstyle>"},
        Case{"\\binom{n}{k}",
             "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" "
             "maxsize=\"1.18em\" style=\"width:0.511em;padding-left:0.1em;padding-right:0.03em\">"
             "(</mo><mspace class=\"mathml-delimiter-strut\"></mspace><mfrac "
             "class=\"mathml-delimited\" linethickness=\"0\"><mi>n</mi><mi>k</mi></mfrac><mo "
             "fence=\"true\" form=\"postfix\" stretchy=\"true\" maxsize=\"1.18em\" "
             "style=\"width:0.511em;padding-left:0.03em;padding-right:0.1em\">)</mo></mrow>"},
        // A label under a relation keeps the relation's spaces outside it and is set in script
        // style; in a script the relation has no spaces.
        Case{
            "\\underset{x\\to0}{\\sim}",
            "<mrow><mspace width=\"0.2778em\"></mspace><munder><mo stretchy=\"false\" lspace=\"0\" "
            "rspace=\"0\">\xE2\x88\xBC</mo><mrow><mi>x</mi><mo lspace=\"0\" "
            "rspace=\"0\">\xE2\x86\x92</mo><mn>0</mn></mrow></munder><mspace "
            "width=\"0.2778em\"></mspace></mrow>"},
        Case{"e^{\\stackrel{d}{\\to}}",
             "<msup><mi>e</mi><mover><mo lspace=\"0\" rspace=\"0\" "
             "stretchy=\"false\">\xE2\x86\x92</mo><mpadded depth=\"0.032em\" "
             "voffset=\"-0.14em\"><mi>d</mi></mpadded></mover></msup>"},
        // A full stop that ends a formula after a number is part of the number; elsewhere it is
        // an ordinary symbol, without space.
        Case{"x=0.", "<mrow><mi>x</mi><mo>=</mo><mn>0.</mn></mrow>"},
        Case{"x=1.5. ", "<mrow><mi>x</mi><mo>=</mo><mn>1.5.</mn></mrow>"},
        Case{"0.{}", "<mrow><mn>0</mn><mo lspace=\"0\" rspace=\"0\">.</mo><mrow></mrow></mrow>"},
        Case{"{x=0. }", "<mrow><mi>x</mi><mo>=</mo><mn>0.</mn></mrow>"},
        Case{"0.x", "<mrow><mn>0</mn><mo lspace=\"0\" rspace=\"0\">.</mo><mi>x</mi></mrow>"},
        Case{"\\partial\\Omega.",
             "<mrow><mi>\xE2\x88\x82</mi><mi mathvariant=\"normal\">\xCE\xA9</mi><mo lspace=\"0\" "
             "rspace=\"0\">.</mo></mrow>"},
        // \boldsymbol sets capital Greek upright bold, as TeX does, and the rest bold italic.
        Case{"\\boldsymbol{\\Sigma\\sigma x2}",
             "<mrow><mi>\xF0\x9D\x9A\xBA</mi><mi>\xF0\x9D\x9D\x88</mi><mi>\xF0\x9D\x92\x99</mi><mn>"
             "\xF0\x9D\x9F\x90</mn></mrow>"},
        // Each row of a matrix starts with a strut, as LaTeX's rows do.
        Case{
            "\\begin{matrix}a&b\\\\c\\end{matrix}",
            "<mtable class=\"mathml-matrix\"><mtr><mtd><mrow><mspace height=\"0.84em\" "
            "depth=\"0.36em\"></mspace><mi>a</mi></mrow></mtd><mtd><mi>b</mi></mtd></mtr><mtr><mtd>"
            "<mrow><mspace height=\"0.84em\" depth=\"0.36em\"></mspace><mi>c</mi></mrow></mtd><mtd>"
            "</mtd></mtr></mtable>"},
        // Rows of one line stand a strut apart, so the delimiters are as tall as the rows and get
        // the width of the glyph drawn there (two rows: the parenthesis 2.624em tall).
        Case{
            "\\begin{pmatrix}a\\\\b^2\\end{pmatrix}",
            "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
            "style=\"width:0.637em;padding-left:0.091em;padding-right:0.027em\">(</mo><mtable "
            "class=\"mathml-matrix\"><mtr><mtd><mrow><mspace "
            "height=\"0.84em\" "
            "depth=\"0.36em\"></mspace><mi>a</mi></mrow></mtd></mtr><mtr><mtd><mrow>"
            "<mspace height=\"0.84em\" depth=\"0.36em\"></mspace><msup><mi>b</mi><mn>2</mn></msup>"
            "</mrow></mtd></mtr></mtable><mo fence=\"true\" form=\"postfix\" stretchy=\"true\" "
            "symmetric=\"true\" style=\"width:0.637em;padding-left:0.027em;padding-right:0.091em\">"
            ")</mo></mrow>"},
        // A taller row leaves the height unknown: the delimiter keeps Chromium's box, with the
        // room that the glyph with the thinnest bearings of those it may draw lacks.
        Case{"\\begin{pmatrix}\\frac12\\end{pmatrix}",
             "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
             "style=\"padding-left:0.099em;padding-right:0.029em\">(</mo>"
             "<mtable class=\"mathml-matrix\"><mtr><mtd><mrow><mspace height=\"0.84em\" "
             "depth=\"0.36em\"></mspace><mfrac "
             "linethickness=\"1px\"><mn>1</mn><mn>2</mn></mfrac></mrow></mtd></mtr>"
             "</mtable><mo fence=\"true\" form=\"postfix\" stretchy=\"true\" "
             "symmetric=\"true\" style=\"padding-left:0.029em;padding-right:0.099em\">)</mo>"
             "</mrow>"},
        // The rows of cases are stretched by 1.2, as amsmath's; no padding outside the columns and
        // a \quad between them; the empty delimiter after them as wide as \nulldelimiterspace.
        Case{"\\begin{cases}1&x\\end{cases}",
             "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
             "style=\"width:0.509em;padding-left:0.116em\">{</mo><mtable class=\"mathml-cases\" "
             "columnspacing=\"0\">"
             "<mtr><mtd "
             "columnalign=\"left\" "
             "style=\"text-align:left;text-align:-webkit-left;padding:0\"><mrow><mspace "
             "height=\"1.008em\" depth=\"0.432em\"></mspace><mn>1</mn></mrow></mtd><mtd "
             "columnalign=\"left\" style=\"text-align:left;text-align:-webkit-left;padding:0 0 0 "
             "1em\">"
             "<mi>x</mi></mtd></mtr></mtable><mspace width=\"0.12em\"></mspace></mrow>"},
        // amsmath's \implies: a thick space on each side besides the relation's own.
        Case{"a\\implies b",
             "<mrow><mi>a</mi><mspace width=\"0.2778em\"></mspace><mo>\xE2\x9F\xB9</mo><mspace "
             "width=\"0.2778em\"></mspace><mi>b</mi></mrow>"},
        // A \big delimiter with scripts keeps its size in a row of its own, and the width of
        // the glyph drawn at that size (the font's first variant at least 1.4em tall).
        Case{"\\bigr)^2",
             "<msup><mrow><mo fence=\"false\" stretchy=\"true\" symmetric=\"true\" "
             "minsize=\"1.4em\" maxsize=\"1.4em\" form=\"postfix\" "
             "style=\"width:0.529em;padding-left:0.029em;padding-right:0.096em\">)</mo>"
             "</mrow><mn>2</mn></msup>"},
        // A bar's glyphs are all one width: no width is set; stretched, it is assembled from
        // pieces, which Chromium draws right of the font's place: the margins move it back.
        Case{"\\Bigm|",
             "<mo fence=\"false\" stretchy=\"true\" symmetric=\"true\" minsize=\"1.88em\" "
             "maxsize=\"1.88em\" style=\"margin-left:-0.1em;margin-right:0.1em\">|</mo>"},
        // Past its tallest glyph a delimiter is assembled: the assembly's width, moved back.
        Case{"\\begin{pmatrix}1\\\\2\\\\3\\\\4\\end{pmatrix}",
             "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
             "style=\"width:0.669em;margin-left:-0.035em;margin-right:0.035em;padding-left:0.165em;"
             "padding-right:0.02em\">(</mo><mtable "
             "class=\"mathml-matrix\"><mtr><mtd><mrow><mspace height=\"0.84em\" depth=\"0.36em\">"
             "</mspace><mn>1</mn></mrow></mtd></mtr><mtr><mtd><mrow><mspace height=\"0.84em\" "
             "depth=\"0.36em\"></mspace><mn>2</mn></mrow></mtd></mtr><mtr><mtd><mrow><mspace "
             "height=\"0.84em\" depth=\"0.36em\"></mspace><mn>3</mn></mrow></mtd></mtr><mtr><mtd>"
             "<mrow><mspace height=\"0.84em\" depth=\"0.36em\"></mspace><mn>4</mn></mrow></mtd>"
             "</mtr></mtable><mo fence=\"true\" form=\"postfix\" stretchy=\"true\" "
             "symmetric=\"true\" style=\"width:0.669em;margin-left:-0.015em;margin-right:0.015em;"
             "padding-left:0.02em;padding-right:0.165em\">"
             ")</mo></mrow>"},
        // Taller rows leave the height unknown, but bars are assembled at any height; their
        // entries stand off them (the theme's class), and they keep room outside, as brackets do.
        Case{"\\begin{vmatrix}\\frac12\\end{vmatrix}",
             "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
             "style=\"margin-left:-0.1em;margin-right:0.1em;padding-left:0.045em\">|</mo><mtable "
             "class=\"mathml-matrix "
             "mathml-barred\"><mtr><mtd><mrow><mspace height=\"0.84em\" depth=\"0.36em\"></mspace>"
             "<mfrac "
             "linethickness=\"1px\"><mn>1</mn><mn>2</mn></mfrac></mrow></mtd></mtr></mtable><mo "
             "fence=\"true\" "
             "form=\"postfix\" stretchy=\"true\" symmetric=\"true\" "
             "style=\"margin-left:-0.1em;margin-right:0.1em;padding-right:0.045em\">|</mo></mrow>"},
        Case{"\\left|\\frac{a}{b}\\right\\rVert",
             "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
             "style=\"margin-left:-0.1em;margin-right:0.1em;padding-left:0.045em\">|</mo>"
             "<mfrac linethickness=\"1px\"><mi>a</mi><mi>b</mi></mfrac><mo fence=\"true\" "
             "form=\"postfix\" stretchy=\"true\" symmetric=\"true\" style=\"margin-left:-0.1em;"
             "margin-right:0.1em;padding-right:0.045em\">\xE2\x80\x96</mo></mrow>"},
        // A brace on the right has the empty delimiter on its left.
        Case{"\\begin{rcases}a\\end{rcases}",
             "<mrow><mspace width=\"0.12em\"></mspace><mtable class=\"mathml-cases\" "
             "columnspacing=\"0\"><mtr><mtd columnalign=\"left\" "
             "style=\"text-align:left;text-align:-webkit-left;padding:0\"><mrow><mspace "
             "height=\"1.008em\" depth=\"0.432em\"></mspace><mi>a</mi></mrow></mtd></mtr></mtable>"
             "<mo fence=\"true\" form=\"postfix\" stretchy=\"true\" symmetric=\"true\" "
             "style=\"width:0.509em;padding-right:0.116em\">}</mo></mrow>"},
        // \Big| alone is an ordinary symbol: no space on either side.
        Case{"\\Big|",
             "<mo fence=\"false\" stretchy=\"true\" symmetric=\"true\" minsize=\"1.88em\" "
             "maxsize=\"1.88em\" lspace=\"0\" rspace=\"0\" "
             "style=\"margin-left:-0.1em;margin-right:0.1em\">|</mo>"},
        // A display integral with a subscript alone is marked for the theme.
        Case{"\\oint_C",
             "<msub class=\"mathml-integral\"><mo lspace=\"0\" rspace=\"0\">\xE2\x88\xAE</mo>"
             "<mi>C</mi></msub>"},
        Case{
            "\\unknown{x}",
            "<mrow><merror class=\"mathml-unknown-cmd\"><mtext>\\unknown</mtext></merror><mi>x</mi>"
            "</mrow>"}));

// Constructs that render without error; their exact markup is covered by the corpus test.
TEST(Converter, CoversTheCommonLatexSurface) {
  for (std::string_view tex : {
           "\\alpha\\beta\\gamma\\Omega\\varepsilon\\aleph\\hbar\\nabla\\partial\\infty",
           "\\leq\\geq\\neq\\approx\\equiv\\subseteq\\supsetneq\\in\\notin\\mid\\parallel",
           "\\to\\Rightarrow\\iff\\mapsto\\hookrightarrow\\leftrightarrows\\rightsquigarrow",
           "\\bigcup_{i}\\bigoplus\\prod\\coprod\\oint\\iiint",
           "\\tfrac12\\binom{n}{k}\\dbinom12\\tbinom12\\cfrac{1}{1+\\cfrac{1}{x}}",
           "\\genfrac(]{0pt}{2}{a}{b}",
           "\\bigl(\\Big[\\bigg\\{\\Bigg\\langle x\\Biggr\\rangle\\biggr\\}\\Bigr]\\bigr)",
           "\\tilde a\\bar b\\vec c\\dot d\\ddot e\\acute f\\grave g\\breve h\\check "
           "i\\widehat{xy}",
           "\\overline{ab}\\underline{cd}\\overrightarrow{AB}\\underbrace{a+b}_{2}",
           "\\xrightarrow[below]{above}\\xleftarrow{x}",
           "\\mathsf{A}\\mathtt{B}\\mathit{C}\\boldsymbol{\\alpha}\\mathscr{L}\\bm{x}",
           "\\text{plain \\textbf{bold} \\emph{it} \\'e}",
           "\\quad\\qquad\\;\\:\\!\\ \\enspace\\hspace{1em}\\mkern3mu",
           "\\arcsin\\cosh\\det\\gcd\\liminf\\limsup\\max\\Pr",
           "\\operatorname*{argmax}_x",
           "\\colorbox{yellow}{hi}\\fcolorbox{red}{white}{x}",
           "\\hphantom{x}\\vphantom{y}\\smash{z}\\mathrlap{w}",
           "\\stackrel{def}{=}\\underset{x}{\\min}",
           "\\begin{pmatrix}1&0\\\\0&1\\end{pmatrix}\\begin{bmatrix}a\\end{bmatrix}",
           "\\begin{Bmatrix}a\\end{Bmatrix}\\begin{vmatrix}a\\end{vmatrix}",
           "\\begin{Vmatrix}a\\end{Vmatrix}\\begin{smallmatrix}a&b\\end{smallmatrix}",
           "f(x)=\\begin{cases}0&x<0\\\\1&\\text{otherwise}\\end{cases}",
           "\\begin{dcases}a&b\\end{dcases}",
           "\\begin{array}{|l|c|r|}a&b&c\\\\\\hline d&e&f\\end{array}",
           "\\begin{aligned}a&=b\\\\&=c\\end{aligned}",
           "\\begin{align}a&=b\\tag{1}\\\\c&=d\\nonumber\\end{align}",
           "\\begin{align*}a&=b\\end{align*}",
           "\\begin{gathered}a\\\\b\\end{gathered}\\begin{gather}a\\end{gather}",
           "\\begin{split}a&=b\\\\&=c\\end{split}",
           "\\begin{equation}E=mc^2\\end{equation}",
           "\\sum_{\\substack{0<i<m\\\\0<j<n}}P(i,j)",
           "\\sum_{\\begin{subarray}{l}i\\\\j\\end{subarray}}",
           "\\cancel{x}\\sout{y}\\sideset{_a^b}{_c^d}\\sum",
           "\\displaystyle\\sum\\textstyle\\sum\\scriptstyle x\\scriptscriptstyle y",
           "\\big\\| x\\big\\| \\lvert y\\rvert \\lfloor z\\rfloor \\lceil w\\rceil",
           "\\dots\\ldots\\cdots\\vdots\\ddots",
           "\\begin{CD}A @>a>> B\\\\ @VbVV @AAcA\\\\ C @= D\\end{CD}",
           "\\ce{2 H2 + O2 -> 2 H2O}\\pu{1.2e3 kJ mol-1}",
           "\\matrix{a & b \\cr c & d}\\pmatrix{1 \\\\ 2}",
       }) {
    std::string out = body(tex);
    EXPECT_EQ(out.find("merror"), std::string::npos) << tex << "\n" << out;
  }
}

// How LaTeX and amsmath set operators with limits, \dots, wide accents and fences, in inline and
// display maths.
TEST(Converter, SetsOperatorsDotsAccentsAndFencesAsLatexDoes) {
  // The operator element \lim, \operatorname* and \DeclareMathOperator* share; the browser moves
  // its limits beside it in inline maths.
  constexpr std::string_view kOp =
      "<mo movablelimits=\"true\" form=\"prefix\" lspace=\"0\" rspace=\"0\">";
  constexpr std::string_view kApply = "<mo rspace=\"0.1667em\">&#x2061;</mo>";
  const std::string argmin_x =
      "<munder>" + std::string(kOp) + "arg\xE2\x80\x89min</mo><mi>x</mi></munder>";
  const std::string argmin_f = "<mrow>" + argmin_x + std::string(kApply) + "<mi>f</mi></mrow>";
  constexpr std::string_view kCdots = "<mi mathvariant=\"normal\">\xE2\x8B\xAF</mi>";
  constexpr std::string_view kLdots = "<mi mathvariant=\"normal\">\xE2\x80\xA6</mi>";
  auto row = [](std::initializer_list<std::string_view> parts) {
    std::string out = "<mrow>";
    for (std::string_view p : parts) out += p;
    return out + "</mrow>";
  };
  const std::string a = "<mi>a</mi>", plus = "<mo>+</mo>", eq = "<mo>=</mo>",
                    comma = "<mo separator=\"true\">,</mo>",
                    thin = "<mspace width=\"0.1667em\"></mspace>",
                    close = "<mo stretchy=\"false\">)</mo>";
  auto over = [](std::string_view base, std::string_view mark, std::string_view attrs) {
    return "<mover accent=\"true\">" + std::string(base) + "<mo" + std::string(attrs) + ">" +
           std::string(mark) + "</mo></mover>";
  };
  constexpr std::string_view kWide = " stretchy=\"true\" lspace=\"0\" rspace=\"0\"";
  // A rule is the line's operator stretched over its base; the theme draws it.
  auto overline = [&](std::string_view base) {
    return "<mover accent=\"true\" class=\"mathml-overline\">" + std::string(base) + "<mo" +
           std::string(kWide) + ">\xE2\x80\xBE</mo></mover>";
  };
  const std::string xyz = "<mrow><mi>x</mi><mi>y</mi><mi>z</mi></mrow>";
  struct Case {
    std::string_view tex;
    Display display;
    std::string mathml;
  } cases[] = {
      // Limits: below in display maths, beside (by the browser) inline, for the starred forms.
      {"\\operatorname*{arg\\,min}_x f", Display::kBlock, argmin_f},
      {"\\operatorname*{arg\\,min}_x f", Display::kInline, argmin_f},
      {"\\DeclareMathOperator*{\\argmin}{arg\\,min}\\argmin_x f", Display::kBlock, argmin_f},
      {"\\DeclareMathOperator*{\\argmin}{arg\\,min}\\argmin_x f", Display::kInline, argmin_f},
      {"\\argmin_x f", Display::kBlock, argmin_f},
      {"\\lim_x f", Display::kInline,
       "<mrow><munder>" + std::string(kOp) + "lim</mo><mi>x</mi></munder>" + std::string(kApply) +
           "<mi>f</mi></mrow>"},
      // Without the star the scripts stay beside, as for \sin.
      {"\\DeclareMathOperator{\\Tr}{Tr}\\Tr_x", Display::kBlock,
       "<mrow><msub><mi>Tr</mi><mi>x</mi></msub><mo>&#x2061;</mo></mrow>"},
      // A name that is not plain letters keeps its markup; only display maths puts limits below.
      {"\\operatorname*{\\mathcal{L}}_x", Display::kBlock,
       "<mrow><munder><mi>\xE2\x84\x92</mi><mi>x</mi></munder><mo>&#x2061;</mo></mrow>"},
      {"\\operatorname*{\\mathcal{L}}_x", Display::kInline,
       "<mrow><msub><mi>\xE2\x84\x92</mi><mi>x</mi></msub><mo>&#x2061;</mo></mrow>"},
      // \mathop and amsmath's \varlimsup take TeX's default: limits below in display style only.
      {"\\mathop{\\mathrm{arg\\,min}}_x", Display::kBlock,
       "<munder><mrow><mi>arg</mi><mspace width=\"0.1667em\"></mspace><mi>min</mi></mrow><mi>x</mi>"
       "</munder>"},
      {"\\mathop{\\mathrm{arg\\,min}}_x", Display::kInline,
       "<msub><mrow><mi>arg</mi><mspace width=\"0.1667em\"></mspace><mi>min</mi></mrow><mi>x</mi>"
       "</msub>"},
      {"\\varlimsup_n", Display::kBlock,
       "<munder>" + overline("<mi>lim</mi>") + "<mi>n</mi></munder>"},
      {"\\varlimsup_n", Display::kInline,
       "<msub>" + overline("<mi>lim</mi>") + "<mi>n</mi></msub>"},
      {"\\operatorname{softmax}(z)_i", Display::kInline,
       row({"<mi>softmax</mi><mo>&#x2061;</mo><mo stretchy=\"false\">(</mo><mi>z</mi>",
            "<msub>" + close + "<mi>i</mi></msub>"})},
      // amsmath's \dots: centred before a binary operator or relation, low otherwise. An ellipsis
      // is an inner atom: a thin space parts it from an ordinary atom beside it and from
      // punctuation after it.
      {"a + \\dots + a", Display::kInline, row({a, plus, kCdots, plus, a})},
      {"a = \\dots = a", Display::kInline, row({a, eq, kCdots, eq, a})},
      {"a \\dots \\times a", Display::kInline, row({a, thin, kCdots, "<mo>\xC3\x97</mo>", a})},
      {"a, \\dots, a", Display::kInline, row({a, comma, kLdots, thin, comma, a})},
      {"(a, \\dots)", Display::kInline,
       row({"<mo stretchy=\"false\">(</mo>", a, comma, kLdots, close})},
      {"a \\dots", Display::kInline, row({a, thin, kLdots})},
      // The explicit forms keep their shape wherever they stand.
      {"\\dotsb, \\dotsc + \\cdots) \\ldots +", Display::kInline,
       row({kCdots, thin, comma, kLdots, plus, kCdots, close, thin, kLdots,
            "<mo lspace=\"0\" rspace=\"0\">+</mo>"})},
      // Wide accents stretch over the whole base; the one-letter accents keep their size.
      {"\\overline{z}", Display::kInline, overline("<mi>z</mi>")},
      {"\\overline{xyz}", Display::kInline, overline(xyz)},
      {"\\widehat{z}", Display::kInline, over("<mi>z</mi>", "\xCC\x82", kWide)},
      {"\\widehat{xyz}", Display::kInline, over(xyz, "\xCC\x82", kWide)},
      {"\\widetilde{xyz}", Display::kInline, over(xyz, "\xCB\x9C", kWide)},
      {"\\widecheck{xyz}", Display::kInline, over(xyz, "\xCB\x87", kWide)},
      {"\\hat{xyz}", Display::kInline, over(xyz, "\xCB\x86", " stretchy=\"false\"")},
      {"\\tilde{z}", Display::kInline,
       over("<mi>z</mi>", "\xCB\x9C",
            " stretchy=\"false\" style=\"transform:translateX(0.064em)\"")},
      {"\\underline{xyz}", Display::kInline,
       "<munder accentunder=\"true\" class=\"mathml-underline\">" + xyz + "<mo" +
           std::string(kWide) + ">_</mo></munder>"},
      // \vec's combining arrow, moved back over its base by half its ink; an accent over a bold
      // letter is marked for the theme.
      {"\\vec{\\mathbf{v}}", Display::kInline,
       "<mover accent=\"true\" class=\"mathml-bold-base\"><mi>\xF0\x9D\x90\xAF</mi><mo "
       "stretchy=\"false\" lspace=\"0\" rspace=\"0\" style=\"transform:translateX(0.237em)\">"
       "\xE2\x83\x97</mo></mover>"},
      // A bar that opens or closes keeps a fence's spacing in mid-row.
      {"a\\lvert x \\rvert", Display::kInline,
       row({a, "<mo stretchy=\"false\" form=\"prefix\">|</mo><mi>x</mi>",
            "<mo stretchy=\"false\" form=\"postfix\">|</mo>"})},
      // \left and \right give fences around the list they enclose, stretchy around anything
      // taller than a line of letters (\middle alike), at their own size around such a line.
      {"\\left\\langle u, v \\right\\rangle", Display::kInline,
       "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"false\">\xE2\x9F\xA8</mo><mi>u</mi>" +
           comma +
           "<mi>v</mi><mo fence=\"true\" form=\"postfix\" "
           "stretchy=\"false\">\xE2\x9F\xA9</mo></mrow>"},
      {"\\left\\{ x \\middle| x > 0 \\right\\}", Display::kInline,
       "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"false\">{</mo><mi>x</mi><mo "
       "fence=\"true\" "
       "form=\"infix\" stretchy=\"false\" symmetric=\"true\" lspace=\"0.05em\" "
       "rspace=\"0.05em\">|</mo>"
       "<mi>x</mi><mo>&gt;</mo><mn>0</mn><mo fence=\"true\" form=\"postfix\" "
       "stretchy=\"false\">}</mo></mrow>"},
      // In display style, around a fraction of one line over another, fences take the width of
      // their fifth size, in text style (a display fraction's parts) of their third.
      {"\\left(\\frac{a}{b}\\right)", Display::kBlock,
       "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
       "style=\"width:0.595em;padding-left:0.094em;padding-right:0.028em\">(</mo><mfrac "
       "linethickness=\"1px\"><mi>a</mi>"
       "<mi>b</mi></mfrac><mo fence=\"true\" form=\"postfix\" stretchy=\"true\" "
       "symmetric=\"true\" style=\"width:0.595em;padding-left:0.028em;padding-right:0.094em\">)"
       "</mo></mrow>"},
      {"\\frac{\\left(\\frac{a}{b}\\right)}{2}", Display::kBlock,
       "<mfrac linethickness=\"1px\"><mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" "
       "symmetric=\"true\" "
       "style=\"width:0.529em;padding-left:0.096em;padding-right:0.029em\">(</mo><mfrac "
       "linethickness=\"1px\"><mi>a</mi>"
       "<mi>b</mi></mfrac><mo fence=\"true\" form=\"postfix\" stretchy=\"true\" "
       "symmetric=\"true\" style=\"width:0.529em;padding-left:0.029em;padding-right:0.096em\">)"
       "</mo></mrow><mn>2</mn></mfrac>"},
      // A rule over a line keeps it one line.
      {"\\left( \\overline{z} \\right)", Display::kInline,
       "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"false\">(</mo><mover accent=\"true\" "
       "class=\"mathml-overline\"><mi>z</mi><mo stretchy=\"true\" lspace=\"0\" "
       "rspace=\"0\">\xE2\x80\xBE</mo></mover><mo fence=\"true\" form=\"postfix\" "
       "stretchy=\"false\">)</mo></mrow>"},
      // Around one line with scripts the fences stretch, in a box as wide as their first size.
      {"\\left( x^2 \\right)", Display::kInline,
       "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
       "style=\"width:0.511em;padding-left:0.1em;padding-right:0.03em\">(</mo><msup><mi>x</mi>"
       "<mn>2</mn></msup><mo fence=\"true\" form=\"postfix\" stretchy=\"true\" symmetric=\"true\" "
       "style=\"width:0.511em;padding-left:0.03em;padding-right:0.1em\">)</mo>"
       "</mrow>"},
      // So too around an operator in text style, whose sign is no taller and whose limits stand
      // beside it; not around one in display style, nor around an integral.
      {"\\left( \\sum x \\right)", Display::kInline,
       "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
       "style=\"width:0.511em;padding-left:0.1em;padding-right:0.03em\">(</mo><mo lspace=\"0\" "
       "rspace=\"0.1667em\">\xE2\x88\x91</mo><mi>x</mi><mo fence=\"true\" form=\"postfix\" "
       "stretchy=\"true\" symmetric=\"true\" style=\"width:0.511em;padding-left:0.03em;"
       "padding-right:0.1em\">)</mo></mrow>"},
      {"\\left( \\sum x \\right)", Display::kBlock,
       "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\" "
       "style=\"padding-left:0.099em;padding-right:0.029em\">(</mo><mo lspace=\"0\" "
       "rspace=\"0.1667em\">\xE2\x88\x91</mo><mi>x</mi><mo fence=\"true\" form=\"postfix\" "
       "stretchy=\"true\" symmetric=\"true\" style=\"padding-left:0.029em;padding-right:0.099em\">"
       ")</mo></mrow>"},
  };
  for (const Case& c : cases) {
    Converter converter;
    std::string out = converter.convert(c.tex, c.display);
    EXPECT_EQ(testing::xml_problem(out), "") << c.tex;
    std::size_t start = out.find("<semantics>") + 11;
    EXPECT_EQ(out.substr(start, out.find("<annotation") - start), c.mathml)
        << c.tex << (c.display == Display::kBlock ? " (display)" : " (inline)");
  }
}

// TeX's spacing between atoms, written out where a MathML Core renderer would set other space.
TEST(Converter, SpacesAtomsAsTexDoes) {
  const std::string thin = "<mspace width=\"0.1667em\"></mspace>";
  const std::string apply = "<mo rspace=\"0.1667em\">&#x2061;</mo>";
  const std::string log = "<mi>log</mi>";
  const std::string lim_x =
      "<munder><mo movablelimits=\"true\" form=\"prefix\" lspace=\"0\" rspace=\"0\">lim</mo>"
      "<mi>x</mi></munder>";
  const std::string open = "<mo stretchy=\"false\">(</mo>", close = "<mo stretchy=\"false\">)</mo>";
  const std::string kThin = "0.1667em";
  auto fenced = [](const std::string& x) {
    return "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"false\">(</mo><mi>" + x +
           "</mi><mo fence=\"true\" form=\"postfix\" stretchy=\"false\">)</mo></mrow>";
  };
  auto sum = [](const std::string& l, const std::string& r) {
    return "<munder><mo lspace=\"" + l + "\" rspace=\"" + r +
           "\">\xE2\x88\x91</mo><mi>i</mi></munder>";
  };
  const std::pair<std::string, std::string> cases[] = {
      // A thin space before an operator name after an ordinary atom, a closing delimiter or a
      // fenced group; none at the start, after a binary operator, a relation or an opening one.
      {"C s \\log p", "<mrow><mi>C</mi><mi>s</mi>" + thin + log + apply + "<mi>p</mi></mrow>"},
      {"\\log p", "<mrow>" + log + apply + "<mi>p</mi></mrow>"},
      {"a+\\log p", "<mrow><mi>a</mi><mo>+</mo>" + log + apply + "<mi>p</mi></mrow>"},
      {"(\\log p", "<mrow><mo stretchy=\"false\">(</mo>" + log + apply + "<mi>p</mi></mrow>"},
      {"f(x) \\lim_x y",
       "<mrow><mi>f</mi><mo stretchy=\"false\">(</mo><mi>x</mi><mo "
       "stretchy=\"false\">)</mo>" +
           thin + lim_x + apply + "<mi>y</mi></mrow>"},
      {"2\\operatorname{Tr} A",
       "<mrow><mn>2</mn>" + thin + "<mi>Tr</mi>" + apply + "<mi>A</mi></mrow>"},
      // A kern is not an atom: the space goes in beside it.
      {"x\\,\\log p", "<mrow><mi>x</mi>" + thin + thin + log + apply + "<mi>p</mi></mrow>"},
      // Scripts set binary operators and relations tight.
      {"a_{i=1}",
       "<msub><mi>a</mi><mrow><mi>i</mi><mo lspace=\"0\" rspace=\"0\">=</mo><mn>1</mn>"
       "</mrow></msub>"},
      {"a^{n+1}",
       "<msup><mi>a</mi><mrow><mi>n</mi><mo lspace=\"0\" rspace=\"0\">+</mo><mn>1</mn>"
       "</mrow></msup>"},
      // A binary operator with nothing to join on its left is a sign.
      {"-x", "<mrow><mo lspace=\"0\" rspace=\"0\">\xE2\x88\x92</mo><mi>x</mi></mrow>"},
      {"f(-x)", "<mrow><mi>f</mi>" + open +
                    "<mo lspace=\"0\" rspace=\"0\">\xE2\x88\x92</mo><mi>x</mi>" + close +
                    "</mrow>"},
      {"a=-b",
       "<mrow><mi>a</mi><mo>=</mo><mo lspace=\"0\" rspace=\"0\">\xE2\x88\x92</mo><mi>b</mi>"
       "</mrow>"},
      {"a-b", "<mrow><mi>a</mi><mo>\xE2\x88\x92</mo><mi>b</mi></mrow>"},
      // A large operator: a thin space beside ordinary atoms, none beside delimiters, relations
      // and binary operators, one between two operators.
      {"x\\sum_i y", "<mrow><mi>x</mi>" + sum(kThin, kThin) + "<mi>y</mi></mrow>"},
      {"x=\\sum_i (y)",
       "<mrow><mi>x</mi><mo>=</mo>" + sum("0", "0") + open + "<mi>y</mi>" + close + "</mrow>"},
      {"(\\sum_i y)", "<mrow>" + open + sum("0", kThin) + "<mi>y</mi>" + close + "</mrow>"},
      {"\\sum_i\\sum_i y", "<mrow>" + sum("0", kThin) + sum("0", kThin) + "<mi>y</mi></mrow>"},
      // An operator built of more than one element (\varprojlim, \varliminf) takes the same
      // spaces, as kerns beside it.
      {"\\varprojlim_{i} \\mathbb{Z}",
       "<mrow><msub><munder accentunder=\"true\"><mi>lim</mi><mo stretchy=\"true\" lspace=\"0\" "
       "rspace=\"0\">\xE2\x86\x90</mo></munder><mi>i</mi></msub>" +
           thin + "<mi>\xE2\x84\xA4</mi></mrow>"},
      {"a\\varliminf b=\\varlimsup(c)",
       "<mrow><mi>a</mi>" + thin +
           "<munder accentunder=\"true\" class=\"mathml-underline\"><mi>lim</mi><mo "
           "stretchy=\"true\" lspace=\"0\" rspace=\"0\">_</mo></munder>" +
           thin +
           "<mi>b</mi><mo>=</mo><mover accent=\"true\" class=\"mathml-overline\"><mi>lim</mi><mo "
           "stretchy=\"true\" lspace=\"0\" rspace=\"0\">\xE2\x80\xBE</mo></mover>" +
           open + "<mi>c</mi>" + close + "</mrow>"},
      // A colon is a relation; two relations in a row have no space between them.
      {"a:=b",
       "<mrow><mi>a</mi><mo lspace=\"0.2778em\" rspace=\"0\">:</mo><mo lspace=\"0\">=</mo>"
       "<mi>b</mi></mrow>"},
      {"a:b",
       "<mrow><mi>a</mi><mo lspace=\"0.2778em\" rspace=\"0.2778em\">:</mo><mi>b</mi></mrow>"},
      // Braces make an ordinary atom of it, without space.
      {"a{:}b", "<mrow><mi>a</mi><mo lspace=\"0\" rspace=\"0\">:</mo><mi>b</mi></mrow>"},
      // A fenced group: a thin space beside ordinary atoms and other fenced groups, before
      // punctuation, and beside a kern; none inside delimiters or in scripts. An environment
      // without delimiters is an ordinary atom.
      {"a\\left(x\\right)b", "<mrow><mi>a</mi>" + thin + fenced("x") + thin + "<mi>b</mi></mrow>"},
      {"\\left(x\\right)\\left(y\\right),",
       "<mrow>" + fenced("x") + thin + fenced("y") + thin + "<mo separator=\"true\">,</mo></mrow>"},
      {"(\\left(x\\right))", "<mrow>" + open + fenced("x") + close + "</mrow>"},
      {"a\\,\\left(x\\right)", "<mrow><mi>a</mi>" + thin + thin + fenced("x") + "</mrow>"},
      {"x^{a\\left(b\\right)c}",
       "<msup><mi>x</mi><mrow><mi>a</mi>" + fenced("b") + "<mi>c</mi></mrow></msup>"},
      // A letter whose italic ink leans past its box takes its italic correction before a
      // closing delimiter or bar, also inside \left..\right; not before anything else, not
      // after a letter that keeps inside its box, nor after scripts.
      {"(X)", "<mrow>" + open + "<mi>X</mi><mspace width=\"0.08em\"></mspace>" + close + "</mrow>"},
      {"|Y|",
       "<mrow><mo stretchy=\"false\" lspace=\"0\" rspace=\"0\">|</mo><mi>Y</mi><mspace "
       "width=\"0.11em\"></mspace><mo stretchy=\"false\" lspace=\"0\" rspace=\"0\">|</mo></mrow>"},
      {"\\left(V\\right)",
       "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"false\">(</mo><mi>V</mi><mspace "
       "width=\"0.1em\"></mspace><mo fence=\"true\" form=\"postfix\" stretchy=\"false\">)</mo>"
       "</mrow>"},
      {"(x)", "<mrow>" + open + "<mi>x</mi>" + close + "</mrow>"},
      {"X^2)", "<mrow><msup><mi>X</mi><mn>2</mn></msup>" + close + "</mrow>"},
      {"XY", "<mrow><mi>X</mi><mi>Y</mi></mrow>"},
  };
  for (const auto& [tex, mathml] : cases) EXPECT_EQ(body(tex), mathml) << tex;
  EXPECT_TRUE(body("\\frac{1}{2}\\begin{pmatrix}x\\end{pmatrix}")
                  .starts_with("<mrow><mfrac linethickness=\"1px\"><mn>1</mn><mn>2</mn></mfrac>" +
                               thin + "<mrow><mo fence"));
  EXPECT_TRUE(body("a\\begin{matrix}x\\end{matrix}b").starts_with("<mrow><mi>a</mi><mtable"));
  // Sized: \bigr\rVert closes too.
  EXPECT_NE(
      body("\\bigl\\lVert X\\bigr\\rVert").find("<mi>X</mi><mspace width=\"0.08em\"></mspace><mo"),
      std::string::npos);
}

// A fraction's parts are one style down from the fraction's own: under a fraction in text style
// (inline, \tfrac, inside another fraction's part, in a matrix or cases cell) they are in script
// style, where binary operators, relations and punctuation take no space; under a display one they
// are in text style and keep it.
TEST(Converter, SetsFractionPartsOneStyleDown) {
  const std::string tight = "<mo lspace=\"0\" rspace=\"0\">+</mo>", spaced = "<mo>+</mo>";
  struct StyleCase {
    std::string_view tex;
    Display display;
    bool spaced;
  };
  const StyleCase cases[] = {
      {"\\frac{a+b}{2}", Display::kInline, false},
      {"\\frac{a+b}{2}", Display::kBlock, true},
      {"\\dfrac{a+b}{2}", Display::kInline, true},
      {"\\tfrac{a+b}{2}", Display::kBlock, false},
      {"\\frac{1}{1+\\frac{1}{a+b}}", Display::kBlock, false},
      {"\\cfrac{1}{a+b}", Display::kInline, true},
      {"\\binom{a+b}{k}", Display::kInline, false},
      {"\\dbinom{a+b}{k}", Display::kInline, true},
      {"\\tbinom{a+b}{k}", Display::kBlock, false},
      {"\\begin{cases} \\frac{a+b}{2} & x \\end{cases}", Display::kBlock, false},
      {"\\begin{pmatrix} \\frac{a+b}{2} \\end{pmatrix}", Display::kBlock, false},
      {"\\begin{dcases} \\frac{a+b}{2} & x \\end{dcases}", Display::kInline, true},
      {"\\begin{aligned} y &= \\frac{a+b}{2} \\end{aligned}", Display::kInline, true},
      {"\\begin{smallmatrix} a+b \\end{smallmatrix}", Display::kBlock, false},
      {"\\displaystyle \\frac{a+b}{2}", Display::kInline, true},
      {"\\textstyle \\frac{a+b}{2}", Display::kBlock, false},
      {"{\\textstyle x} \\frac{a+b}{2}", Display::kBlock, true},
  };
  for (const StyleCase& c : cases) {
    Converter conv;
    const std::string out = conv.convert(c.tex, c.display);
    EXPECT_NE(out.find(c.spaced ? spaced : tight), std::string::npos)
        << c.tex << (c.display == Display::kBlock ? " (display)\n" : " (inline)\n") << out;
  }
  // The text outside the fraction keeps its spaces.
  EXPECT_EQ(body("a+\\frac{b,c}{2}"),
            "<mrow><mi>a</mi><mo>+</mo><mfrac linethickness=\"1px\"><mrow><mi>b</mi><mo "
            "separator=\"true\" lspace=\"0\" "
            "rspace=\"0\">,</mo><mi>c</mi></mrow><mn>2</mn></mfrac></mrow>");
}

// The delimiters of a binomial or another generalised fraction keep TeX's size for the style it
// stands in, whatever its contents: the font's 2.39em size in display style, its first elsewhere;
// their boxes are as wide as the glyph of that size (a parenthesis's 0.496em and 0.381em), not
// Chromium's widest.
TEST(Converter, SizesAGeneralisedFractionsDelimitersByStyle) {
  struct SizeCase {
    std::string_view tex;
    Display display;
    std::string_view maxsize;
  };
  const SizeCase cases[] = {
      {"\\binom{2m}{m}", Display::kInline, "1.18em"},
      {"\\binom{2m}{m}", Display::kBlock, "2.38em"},
      {"\\dbinom{n}{k}", Display::kInline, "2.38em"},
      {"\\tbinom{n}{k}", Display::kBlock, "1.18em"},
      {"{n \\choose k}", Display::kBlock, "2.38em"},
      {"{n \\brace k}", Display::kInline, "1.18em"},
      {"\\frac{\\binom{n}{k}}{2}", Display::kBlock, "1.18em"},
      {"\\dfrac{\\binom{n}{k}}{2}", Display::kBlock, "1.18em"},
      {"x^{\\binom{n}{k}}", Display::kBlock, "1.18em"},
      {"\\begin{pmatrix} \\binom{n}{k} \\end{pmatrix}", Display::kBlock, "1.18em"},
      {"\\displaystyle \\binom{n}{k}", Display::kInline, "2.38em"},
      {"\\genfrac(){0pt}{0}{n}{k}", Display::kInline, "2.38em"},
      {"\\genfrac[]{0pt}{1}{n}{k}", Display::kBlock, "1.18em"},
      {"\\genfrac(){0pt}{}{n}{k}", Display::kBlock, "2.38em"},
  };
  const auto count = [](const std::string& out, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  for (const SizeCase& c : cases) {
    Converter conv;
    const std::string out = conv.convert(c.tex, c.display);
    const std::string where =
        std::string(c.tex) + (c.display == Display::kBlock ? " (display)\n" : " (inline)\n") + out;
    EXPECT_EQ(count(out, "maxsize=\"" + std::string(c.maxsize) + "\""), 2u) << where;
    if (out.find("\">(</mo>") != std::string::npos) {
      // Each parenthesis's box, padding included (border-box), less its side room is the glyph.
      const double glyph = c.maxsize == "2.38em" ? 0.496 : 0.381;
      std::size_t boxes = 0;
      for (std::size_t at = out.find("style=\"width:"); at != std::string::npos;
           at = out.find("style=\"width:", at + 1)) {
        const auto em = [&](std::string_view name) {
          const std::size_t end = out.find('"', at + 7);
          const std::size_t p = out.find(name, at);
          return p < end ? std::stod(out.substr(p + name.size())) : 0.0;
        };
        EXPECT_NEAR(em("width:") - em("padding-left:") - em("padding-right:"), glyph, 0.0015)
            << where;
        ++boxes;
      }
      EXPECT_EQ(boxes, 2u) << where;
    }
  }
}

// The classes of an array's cells, row by row ("|" between rows), "-" for a cell without one.
std::string cell_classes(std::string_view tex) {
  std::string out = body(tex), classes;
  for (std::size_t pos = out.find("<mtr>"); pos != std::string::npos;) {
    std::size_t row_end = out.find("</mtr>", pos);
    if (!classes.empty()) classes += "|";
    std::string row;
    for (std::size_t cell = out.find("<mtd", pos); cell < row_end;
         cell = out.find("<mtd", cell + 1)) {
      std::size_t tag_end = out.find('>', cell);
      std::size_t c = out.find("class=\"", cell);
      if (!row.empty()) row += ",";
      row += c < tag_end ? out.substr(c + 7, out.find('"', c + 7) - c - 7) : "-";
    }
    classes += row;
    pos = out.find("<mtr>", row_end);
  }
  return classes;
}

// Rules of the column preamble and \hline, \hdashline and \cline become classes on the cells
// they run along; an array without rules has none.
// A full stop after a number that ends a cell, a row or an environment is the sentence's: it
// stays in the number, as at the end of a formula.
TEST(Converter, KeepsAFullStopThatEndsALineInItsNumber) {
  for (const char* tex : {
           "\\begin{cases}1, & t<1, \\\\ 0, & t > 0.\\end{cases}",
           "\\begin{cases}1, & t<1, \\\\ 0, & t > 0. \\\\ \\end{cases}",
           "\\begin{aligned}a &= 1, & b&=0.\\end{aligned}",
           "\\begin{matrix}1 & 0.\\cr 1 & 2\\end{matrix}",
           "\\begin{array}{cc}1. & 2\\end{array}",
           "\\begin{align}x=0. \\label{e}\\end{align}",
       }) {
    SCOPED_TRACE(tex);
    std::string out = body(tex);
    EXPECT_EQ(out.find(">.</mo>"), std::string::npos) << out;
    EXPECT_TRUE(out.find("<mn>0.</mn>") != std::string::npos ||
                out.find("<mn>1.</mn>") != std::string::npos)
        << out;
  }
}

TEST(Converter, DrawsArrayRulesOnTheirCells) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\\begin{array}{cc}a&b\\\\c&d\\end{array}", "-,-|-,-"},
      {"\\begin{array}{c|c}a&b\\\\c&d\\end{array}", "mathml-solid-right,-|mathml-solid-right,-"},
      {"\\begin{array}{|c:c||}a&b\\end{array}",
       "mathml-solid-left mathml-dashed-right,mathml-double-right"},
      // A rule before the first row, between rows and after the last (\\ then \hline).
      {"\\begin{array}{cc}\\hline a&b\\\\\\hdashline c&d\\\\\\hline\\hline\\end{array}",
       "mathml-solid-top,mathml-solid-top|mathml-dashed-top mathml-double-bottom,mathml-dashed-top "
       "mathml-double-bottom"},
      {"\\begin{array}{ccc}a&b&c\\\\\\cline{2-3}d&e&f\\end{array}",
       "-,-,-|-,mathml-solid-top,mathml-solid-top"},
      // A short row is filled out with cells that carry the rules on.
      {"\\begin{array}{c|c}a&b\\\\c\\end{array}", "mathml-solid-right,-|mathml-solid-right,-"},
      {"\\begin{pmatrix}\\hline a\\end{pmatrix}", "mathml-solid-top"},
  };
  for (const auto& [tex, classes] : cases) EXPECT_EQ(cell_classes(tex), classes) << tex;
  // Outside an environment's row starts, \hline and \cline are dropped without an error box.
  EXPECT_EQ(body("a\\hline\\cline{1-2}b"), "<mrow><mi>a</mi><mi>b</mi></mrow>");
}

// \\[len] opens the gap below its row by len in every environment that takes it: the table's
// row spacing says so (MathML's 1ex and the length), and the row is drawn deeper by as much.
TEST(Converter, RowGapsOpenTheirRows) {
  for (std::string_view env :
       {"matrix", "pmatrix", "bmatrix", "Bmatrix", "vmatrix", "Vmatrix", "smallmatrix", "cases",
        "dcases", "rcases", "aligned", "gathered", "split", "align*", "gather*", "array}{cc",
        "subarray}{cc", "alignedat}{2", "pmatrix*"}) {
    const std::string open = "\\begin{" + std::string(env) + "}";
    const std::string close = "\\end{" + std::string(env.substr(0, env.find('}'))) + "}";
    const std::string plain = body(open + "a&b\\\\c&d" + close);
    const std::string wide = body(open + "a&b\\\\[12pt]c&d" + close);
    EXPECT_EQ(plain.find("rowspacing"), std::string::npos) << env;
    EXPECT_NE(wide.find("<mtable"), std::string::npos) << env;
    EXPECT_NE(wide.find(" rowspacing=\"1.631em\""), std::string::npos) << env << "\n" << wide;
    // The second row is drawn as before: only the first one grows.
    auto second_row = [](const std::string& x) {
      const std::size_t at = x.find("</mtr>");
      return x.substr(at, x.find("</mtable>") - at);
    };
    EXPECT_EQ(second_row(plain), second_row(wide)) << env;
    EXPECT_NE(plain, wide) << env;
  }
  // Each gap its own value, in em whatever the unit; a \\[len] before \end adds no row or gap.
  const std::string three = body("\\begin{matrix}a\\\\[1em]b\\\\c\\\\[-2pt]\\end{matrix}");
  EXPECT_NE(three.find(" rowspacing=\"1.431em 0.431em\""), std::string::npos) << three;
  EXPECT_EQ(three.find("-2pt"), std::string::npos);
  // The strut of an array's row grows as LaTeX's does; amsmath's rows get the skip below each cell,
  // over the renderer's padding where the cell keeps it.
  EXPECT_NE(body("\\begin{pmatrix}a\\\\[12pt]b\\end{pmatrix}").find("depth=\"1.56em\""),
            std::string::npos);
  EXPECT_NE(body("\\begin{cases}a\\\\[6pt]b\\end{cases}").find("depth=\"1.032em\""),
            std::string::npos);
  const std::string aligned = body("\\begin{aligned}a&=b\\\\[1em]c&=d\\end{aligned}");
  EXPECT_NE(aligned.find("padding:0;padding-bottom:1em\""), std::string::npos) << aligned;
  EXPECT_NE(aligned.find("padding-bottom:calc(0.5ex + 1em)\""), std::string::npos) << aligned;
  // A negative length narrows the gap in the MathML; no strut is deeper than nothing.
  const std::string tight = body("\\begin{pmatrix}a\\\\[-1em]b\\end{pmatrix}");
  EXPECT_NE(tight.find(" rowspacing=\"-0.569em\""), std::string::npos) << tight;
  EXPECT_NE(tight.find("depth=\"0em\""), std::string::npos) << tight;
  EXPECT_EQ(error_of("\\begin{cases}a\\\\[x]b\\end{cases}"), "invalid length after \\\\");
}

// A letter under \boldsymbol or \mathbf is bold: the symbols at the end of Unicode's bold Greek
// alphabets take their characters, a letter that Unicode has in no bold alphabet says so and takes
// the theme's bold class; outside bold alphabets nothing changes.
TEST(Converter, BoldAlphabetsReachEveryLetter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\\boldsymbol{\\ell}",
       "<mi mathvariant=\"bold-italic\" class=\"mathml-bold\">\xE2\x84\x93</mi>"},
      {"\\mathbf{\\hbar}", "<mi mathvariant=\"bold\" class=\"mathml-bold\">\xE2\x84\x8F</mi>"},
      {"\\boldsymbol{\xE2\x84\x93}",
       "<mi mathvariant=\"bold-italic\" class=\"mathml-bold\">\xE2\x84\x93</mi>"},
      {"\\boldsymbol{\\phi}", "<mi>\xF0\x9D\x9D\x93</mi>"},      // U+1D753
      {"\\boldsymbol{\\partial}", "<mi>\xF0\x9D\x9D\x8F</mi>"},  // U+1D74F
      {"\\boldsymbol{\\nabla}", "<mi>\xF0\x9D\x9B\x81</mi>"},    // U+1D6C1, upright
      {"\\mathbf{\\vartheta}", "<mi>\xF0\x9D\x9B\x9D</mi>"},     // U+1D6DD
      {"\\boldsymbol{\\varrho}", "<mi>\xF0\x9D\x9D\x94</mi>"},   // U+1D754
      {"\\ell", "<mi>\xE2\x84\x93</mi>"},
      {"\\mathit{\\partial}", "<mi>\xE2\x88\x82</mi>"},
  };
  for (const auto& [tex, mathml] : cases) EXPECT_EQ(body(tex), mathml) << tex;
}

// An arrow that points up or down keeps its size beside a taller neighbour, as TeX's does (a
// chemical precipitate's among them); a pair of arrows or harpoons with labels is stacked from the
// two single ones, which stretch to the wider label, each label beside its own arrow. A reader
// hears the pair as its own one character (drawn in no colour, taking no room) with the labels:
// the drawn arrows are hidden from it, and so is an empty label, which is only a width. An
// equilibrium that lies to one side keeps its lower arrow short.
TEST(Converter, ArrowsStretchOnlyAlongTheLine) {
  EXPECT_EQ(body("\\downarrow"), "<mo stretchy=\"false\">\xE2\x86\x93</mo>");
  EXPECT_NE(body("\\ce{Fe(OH)3 v}").find("<mo stretchy=\"false\">\xE2\x86\x93</mo>"),
            std::string::npos);
  EXPECT_EQ(body("\\rightarrow"), "<mo>\xE2\x86\x92</mo>");
  struct Pair {
    std::string_view name, read, top, bottom, bottom_stretches;
  } pairs[] = {
      {"xrightleftharpoons", "\xE2\x87\x8C", "\xE2\x87\x80", "\xE2\x86\xBD", "true"},
      {"xrightequilibrium", "\xE2\x87\x8C", "\xE2\x87\x80", "\xE2\x86\xBD", "false"},
      {"xleftrightharpoons", "\xE2\x87\x8B", "\xE2\x86\xBC", "\xE2\x87\x81", "true"},
      {"xleftequilibrium", "\xE2\x87\x8B", "\xE2\x86\xBC", "\xE2\x87\x81", "false"},
      {"xrightleftarrows", "\xE2\x87\x84", "\xE2\x86\x92", "\xE2\x86\x90", "true"},
  };
  const std::string hidden = " aria-hidden=\"true\"";
  for (const Pair& p : pairs) {
    const std::string out = body("\\" + std::string(p.name) + "[b]{a}");
    const std::string start =
        "<mrow><mpadded width=\"0\" height=\"0\" depth=\"0\"><mo mathcolor=\"transparent\" "
        "lspace=\"0\" rspace=\"0\">" +
        std::string(p.read) +
        "</mo></mpadded><munder accentunder=\"true\" class=\"mathml-arrow-pair\"><mover><mo "
        "stretchy=\"true\"" +
        hidden + ">" + std::string(p.top) + "</mo><mpadded";
    const std::string bottom = "<munder><mo stretchy=\"" + std::string(p.bottom_stretches) + "\"" +
                               hidden + ">" + std::string(p.bottom) + "</mo><mpadded";
    EXPECT_TRUE(out.starts_with(start)) << out;
    const std::size_t a = out.find("<mi>a</mi>"), under = out.find(bottom),
                      b = out.find("<mi>b</mi>");
    EXPECT_TRUE(a < under && under < b && b != std::string::npos) << out;
  }
  // Without a label, an arrow keeps the least width and hides it; a pair with no label at all is
  // hidden whole, a pair with one hides the other arrow. A lower arrow without a label stands
  // alone, stretched with the stack: nothing under it deepens the pair.
  const std::string least = "<mspace width=\"2.5em\"></mspace>";
  EXPECT_NE(
      body("\\xrightarrow{}").find("voffset=\"-1.05em\"" + hidden + ">" + least + "</mpadded>"),
      std::string::npos);
  EXPECT_NE(body("\\ce{A -> B}").find(hidden + ">" + least + "</mpadded></mover>"),
            std::string::npos);
  EXPECT_NE(body("\\ce{A <=> B}").find("class=\"mathml-arrow-pair\"" + hidden + "><mover><mo"),
            std::string::npos);
  EXPECT_NE(body("\\xrightleftharpoons{a}")
                .find("</mover><mo stretchy=\"true\"" + hidden + ">\xE2\x86\xBD</mo></munder>"),
            std::string::npos);
  EXPECT_NE(body("\\ce{A <=> B}").find("</mover><mo stretchy=\"true\">\xE2\x86\xBD</mo></munder>"),
            std::string::npos);
  EXPECT_NE(body("\\xrightleftharpoons[a]{}")
                .find("<mover" + hidden + "><mo stretchy=\"true\">\xE2\x87\x80</mo><mpadded"),
            std::string::npos);
  for (std::string_view tex : {"\\ce{A -> B}", "\\ce{A <=> B}", "\\xrightleftharpoons{a}"}) {
    EXPECT_EQ(body(tex).find("<mrow></mrow>"), std::string::npos) << tex;
  }
}

// A reaction arrow of \ce takes every label form mhchem does (chemistry, $maths$, text and upright
// commands, braced text, nested braces, spaces, non-ASCII text, empty labels) on every arrow kind;
// each label keeps its text. A label mhchem cannot read is an error, or else plain text.
// A reader hears a charge as the superscript of its unit, before a state symbol as anywhere else,
// and an operator only between species.
TEST(Converter, ChargesAreScriptsOfTheirUnit) {
  const std::string plus = "<mo lspace=\"0\" rspace=\"0\">+</mo>";
  const std::string minus = "<mo lspace=\"0\" rspace=\"0\">\xE2\x88\x92</mo>";
  const std::string aq = "<mo stretchy=\"false\">(</mo><mi>aq</mi><mo stretchy=\"false\">)</mo>";
  struct Case {
    std::string_view tex;
    std::string mathml;
  } cases[] = {
      {"\\ce{Na+(aq) + OH-(aq)}",
       "<mrow><msup><mi>Na</mi>" + plus + "</msup>" + aq +
           "<mo>+</mo><mi mathvariant=\"normal\">O</mi><msup><mi mathvariant=\"normal\">H</mi>" +
           minus + "</msup>" + aq + "</mrow>"},
      {"\\ce{Fe^3+(aq)}",
       "<mrow><msup><mi>Fe</mi><mrow><mn>3</mn>" + plus + "</mrow></msup>" + aq + "</mrow>"},
      {"\\ce{[AgCl2]-}",
       "<mrow><mo stretchy=\"false\">[</mo><mi>Ag</mi><msub><mi>Cl</mi><mn>2</mn></msub><msup><mo "
       "stretchy=\"false\">]</mo>" +
           minus + "</msup></mrow>"},
      {"\\ce{C6H5-CHO}",
       "<mrow><msub><mi mathvariant=\"normal\">C</mi><mn>6</mn></msub><msub><mi "
       "mathvariant=\"normal\">H</mi><mn>5</mn></msub>" +
           minus +
           "<mi mathvariant=\"normal\">C</mi><mi mathvariant=\"normal\">H</mi><mi "
           "mathvariant=\"normal\">O</mi></mrow>"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.tex), c.mathml) << c.tex;
}

// TeX boxes \big( as it boxes \bigl(, with the same room beside the glyph; only the atom's class
// differs (an ordinary symbol takes no space of its own).
TEST(Converter, SizedDelimitersWithoutSidesKeepTheirRoom) {
  for (std::string_view size : {"big", "Big", "bigg", "Bigg"}) {
    for (const auto& [open, close] : {std::pair{"(", ")"}, {"[", "]"}, {"\\{", "\\}"}}) {
      const std::string bare =
          "\\" + std::string(size) + open + " x \\" + std::string(size) + close;
      const std::string sided =
          "\\" + std::string(size) + "l" + open + " x \\" + std::string(size) + "r" + close;
      auto styles = [](std::string out) {
        std::string found;
        for (std::size_t at = out.find(" style="); at != std::string::npos;
             at = out.find(" style=", at + 1)) {
          found += out.substr(at, out.find('"', at + 8) - at) + ";";
        }
        return found;
      };
      EXPECT_EQ(styles(body(bare)), styles(body(sided))) << bare;
      EXPECT_NE(body(bare).find("lspace=\"0\" rspace=\"0\""), std::string::npos) << bare;
    }
  }
}

TEST(Converter, ChemistryArrowLabelsInEveryForm) {
  for (std::string_view arrow : {"->", "<-", "<->", "<=>", "<=>>", "<<=>", "<-->"}) {
    const std::string out =
        body("\\ce{N2 + 3 H2 " + std::string(arrow) + "[\\text{Fe}][\\text{400 °C}] 2 NH3}");
    EXPECT_NE(out.find("<mtext>Fe</mtext>"), std::string::npos) << arrow << "\n" << out;
    EXPECT_NE(out.find("<mtext>400\xC2\xA0°C</mtext>"), std::string::npos) << arrow << "\n" << out;
  }
  struct Label {
    std::string_view tex, mathml;
  } labels[] = {
      {"->[\\text{Fe}][\\text{Pt}]", "<mtext>Pt</mtext>"},
      {"->[Fe][400 °C]", "<mi>Fe</mi>"},
      {"->[$h\\nu$]", "<mi>h</mi><mi>\xCE\xBD</mi>"},
      {"->[\\mathrm{cat}]", "<mi>cat</mi>"},
      {"->[{in water}]", "<mtext>in\xC2\xA0water</mtext>"},
      {"->[{{nested}}]", "<mtext>nested</mtext>"},
      {"->[ H2O ]", "<msub><mi mathvariant=\"normal\">H</mi><mn>2</mn></msub>"},
      {"->[\\text{x]y}]", "<mtext>x]y</mtext>"},
      {"->[\\text{Fe} + \\text{Pt}]", "<mtext>Fe</mtext><mo lspace=\"0\" rspace=\"0\">+</mo>"},
      {"->T[in water]M[\\alpha]", "<mtext>in\xC2\xA0water</mtext>"},
      {"->[\\ce{H2O}]", "<msub><mi mathvariant=\"normal\">H</mi><mn>2</mn></msub>"},
      {"->[\\color{red}{H2O}]", "<mstyle mathcolor=\"red\"><mrow><msub>"},
      {"->[\\frac{1}{2}]", "<mfrac linethickness=\"1px\"><mn>1</mn><mn>2</mn></mfrac>"},
      {"->[][]", "<mo stretchy=\"true\" minsize=\"1.75em\">\xE2\x86\x92</mo>"},
      // A "[" that nothing closes is no label.
      {"->[\\text{Fe}", "<mo stretchy=\"false\">[</mo><mtext>Fe</mtext>"},
  };
  for (const Label& l : labels) {
    const std::string out = body("\\ce{A " + std::string(l.tex) + " B}");
    EXPECT_NE(out.find(l.mathml), std::string::npos) << l.tex << "\n" << out;
  }
  EXPECT_NE(body("\\ce{\\text{free text} -> B}").find("<mtext>free\xC2\xA0text</mtext>"),
            std::string::npos);
  EXPECT_EQ(error_of("\\ce{A ->[$x] B}"), "missing closing $ in \\ce");
  EXPECT_EQ(error_of("\\ce{A ->[\\text] B}"), "missing argument for a text command");
  EXPECT_EQ(error_of("\\ce{A ->[\\text{Fe] B}"), "missing } in the argument of \\ce");
}

// Every accent sits over (or under) its whole base, one letter or several; the wide ones stretch
// to the base's width, the others keep the size of one letter, as do rules.
TEST(Converter, AccentsCoverTheirBase) {
  struct Accent {
    std::string_view name;
    bool stretches, under, rule = false;
  } accents[] = {
      {"hat", false, false},           {"check", false, false},
      {"tilde", false, false},         {"acute", false, false},
      {"grave", false, false},         {"dot", false, false},
      {"ddot", false, false},          {"breve", false, false},
      {"bar", false, false},           {"vec", false, false},
      {"mathring", false, false},      {"widehat", true, false},
      {"widecheck", true, false},      {"widetilde", true, false},
      {"overline", true, false, true}, {"overrightarrow", true, false},
      {"overleftarrow", true, false},  {"overleftrightarrow", true, false},
      {"underline", true, true, true}, {"underrightarrow", true, true},
      {"utilde", true, true},
  };
  for (const Accent& a : accents) {
    for (std::string_view base : {"x", "xyz"}) {
      std::string out = body("\\" + std::string(a.name) + "{" + std::string(base) + "}");
      std::string expected_base =
          base.size() == 1 ? "<mi>x</mi>" : "<mrow><mi>x</mi><mi>y</mi><mi>z</mi></mrow>";
      std::string_view open =
          a.rule    ? (a.under ? "<munder accentunder=\"true\" class=\"mathml-underline\">"
                               : "<mover accent=\"true\" class=\"mathml-overline\">")
          : a.under ? "<munder accentunder=\"true\">"
                    : "<mover accent=\"true\">";
      EXPECT_EQ(out.substr(0, open.size() + expected_base.size()),
                std::string(open) + expected_base)
          << a.name << " " << base;
      std::string_view stretchy = a.stretches ? "<mo stretchy=\"true\"" : "<mo stretchy=\"false\"";
      EXPECT_EQ(out.find(stretchy), open.size() + expected_base.size()) << a.name << " " << base;
    }
  }
}

// A superscript on an accented character stands as on the character alone: the accented
// character has no height to place it by, and a phantom of no width keeps that height in the row.
// Subscripts alone, primes and wide accents keep their plain scripts.
TEST(Converter, ScriptsOnAnAccentedCharacterStandAsOnTheCharacter) {
  const auto accented = [](std::string_view mover) {
    return std::string(mover) + "<mo stretchy=\"false\"";
  };
  struct Case {
    std::string_view tex, scripts, mover, after;
  } cases[] = {
      {"\\hat{A}^{\\dagger}", "<msup>", "<mover accent=\"true\"><mi>A</mi>",
       "<mi mathvariant=\"normal\">\xE2\x80\xA0</mi></msup>"},
      {"\\bar{X}^2", "<msup>", "<mover accent=\"true\"><mi>X</mi>", "<mn>2</mn></msup>"},
      {"\\hat{A}_i^2", "<msubsup>", "<mover accent=\"true\"><mi>A</mi>",
       "<mi>i</mi><mn>2</mn></msubsup>"},
      {"\\hat{\\mathbf{S}}^2", "<msup>",
       "<mover accent=\"true\" class=\"mathml-bold-base\"><mi>\xF0\x9D\x90\x92</mi>",
       "<mn>2</mn></msup>"},
      {"\\bar{2}^2", "<msup>", "<mover accent=\"true\"><mn>2</mn>", "<mn>2</mn></msup>"},
  };
  for (const Case& c : cases) {
    const std::string out = body(c.tex);
    const std::string open = concat({"<mrow>", c.scripts, "<mpadded height=\"0\">"});
    ASSERT_TRUE(out.starts_with(open + accented(c.mover))) << c.tex << "\n" << out;
    const std::size_t mover_end = out.find("</mover></mpadded>") + 18;
    const std::string mover = out.substr(open.size(), mover_end - 10 - open.size());
    EXPECT_EQ(out.substr(mover_end), concat({c.after, "<mpadded width=\"0\"><mphantom>", mover,
                                             "</mphantom></mpadded></mrow>"}))
        << c.tex;
  }
  for (std::string_view tex :
       {"\\hat{x}_i", "\\widehat{AB}^2", "\\hat{A}'", "\\overline{X}^2", "\\hat{AB}^2"}) {
    EXPECT_EQ(body(tex).find("mpadded"), std::string::npos) << tex;
  }
}

// A display formula's tag is text in plain parentheses (\tag* as written), the second part of a
// row whose first is the formula, and the math element says so; a row's tag in display maths
// stands in a box of no height on the baseline, after a phantom of it; inline, the tag follows
// the formula.
TEST(Converter, TagsAreTextInPlainParentheses) {
  struct Case {
    std::string_view tex, tag;
  } cases[] = {
      {"x \\tag{1}", "<mtext>(1)</mtext>"},
      {"x \\tag{A.1}", "<mtext>(A.1)</mtext>"},
      {"x \\tag*{A}", "<mtext>A</mtext>"},
      {"x \\tag*{(ARE)}", "<mtext>(ARE)</mtext>"},
      {"x \\tag{a $b$}",
       "<mrow><mtext>(</mtext><mrow><mtext>a\xC2\xA0</mtext><mi>b</mi></mrow><mtext>)</mtext>"
       "</mrow>"},
  };
  for (const Case& c : cases) {
    Converter conv;
    EXPECT_EQ(conv.convert(c.tex, Display::kBlock),
              concat({"<math display=\"block\" class=\"mathml-tagged\"><semantics><mrow><mrow><mi>x"
                      "</mi></mrow><mrow class=\"mathml-tag\">",
                      c.tag, "</mrow></mrow><annotation encoding=\"application/x-tex\">", c.tex,
                      "</annotation></semantics></math>"}));
    EXPECT_EQ(body(c.tex),
              concat({"<mrow><mi>x</mi><mspace width=\"2em\"></mspace>", c.tag, "</mrow>"}));
  }
  Converter conv;
  const std::string rows =
      conv.convert("\\begin{align} a &= b \\tag{2} \\\\ c &= d \\end{align}", Display::kBlock);
  EXPECT_TRUE(rows.starts_with("<math display=\"block\"><semantics><mtable")) << rows;
  EXPECT_NE(rows.find("<mi>b</mi></mrow></mrow><mspace width=\"0.5em\"></mspace><mphantom>"
                      "<mtext>(2)</mtext></mphantom><mpadded height=\"0\" depth=\"0\"><mpadded "
                      "class=\"mathml-tag\" height=\"0\" depth=\"0\"><mtext>(2)</mtext></mpadded>"
                      "</mpadded></mrow></mtd></mtr><mtr>"),
            std::string::npos)
      << rows;
  EXPECT_EQ(rows.find("(2)", rows.find("<mtr>", rows.find("</mtr>"))), rows.find("(2)</annotation"))
      << rows;
}

// Lengths are written as printf's "%.4f" writes them, trailing zeros and point dropped.
TEST(Converter, LengthsInEm) {
  for (double v : {0.0, -0.0, 0.00004, -0.00004, 0.00005, 0.1667, -0.1667, 1.0 / 18, 5.0 / 18,
                   -3.0 / 18, 0.12, 1.75, 2.5, 100.0, -12.34567, 1e20, 3.14159265}) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string expected = buf;
    while (expected.back() == '0') expected.pop_back();
    if (expected.back() == '.') expected.pop_back();
    if (expected == "-0") expected = "0";
    EXPECT_EQ(em(v), expected + "em") << v;
  }
}

TEST(Converter, DefinitionsStayForLaterFormulas) {
  Converter c;
  body(c, "\\newcommand{\\R}{\\mathbb{R}}\\renewcommand\\S[1]{#1^2}");
  EXPECT_EQ(body(c, "\\R"), "<mi>\xE2\x84\x9D</mi>");
  EXPECT_EQ(body(c, "\\S{y}"), "<msup><mi>y</mi><mn>2</mn></msup>");
  body(c, "\\newcommand*{\\opt}[2][0]{#1+#2}");
  EXPECT_EQ(body(c, "\\opt{b}"), "<mrow><mn>0</mn><mo>+</mo><mi>b</mi></mrow>");
  EXPECT_EQ(body(c, "\\opt[a]{b}"), "<mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow>");
  body(c, "\\def\\pair#1#2{(#1,#2)}\\providecommand{\\R}{X}\\DeclareMathOperator{\\Span}{span}");
  EXPECT_EQ(body(c, "\\R"), "<mi>\xE2\x84\x9D</mi>");
  EXPECT_NE(body(c, "\\pair ab").find("<mi>a</mi><mo separator=\"true\">,</mo><mi>b</mi>"),
            std::string::npos);
  EXPECT_EQ(body(c, "\\Span"), "<mrow><mi>span</mi><mo>&#x2061;</mo></mrow>");
  EXPECT_EQ(error_of(c, "\\newcommand{\\R}{x}"), "\\R is already defined");
  EXPECT_EQ(error_of(c, "\\newcommand{\\frac}{x}"), "\\frac is already defined");
  // Package conveniences are free for a document's own definitions, and so are the operator
  // names that LaTeX does not define; those it defines are not.
  body(c, "\\newcommand{\\norm}[1]{\\|#1\\|}");
  body(c, "\\newcommand{\\argmax}{\\operatorname*{arg\\,max}}\\DeclareMathOperator{\\sgn}{sign}");
  EXPECT_EQ(body(c, "\\sgn"), "<mrow><mi>sign</mi><mo>&#x2061;</mo></mrow>");
  EXPECT_EQ(error_of(c, "\\DeclareMathOperator{\\sin}{x}"), "\\sin is already defined");
}

TEST(Converter, RefusesBadMacrosByIndex) {
  struct Bad {
    std::vector<MacroDefinition> macros;
    std::size_t index;
    std::string_view message;
  } cases[] = {
      {{{"ok", "x"}, {"", "y"}}, 1, "invalid command name ``"},
      {{{"a-b", "y"}}, 0, "invalid command name `a-b`"},
      {{{"ok", "x"}, {"okb", "y"}, {"br", "{"}}, 2, "unbalanced braces in a definition"},
      {{{"end", "\\"}}, 0, "the formula ends with a lone backslash"},
  };
  for (const Bad& b : cases) {
    try {
      Converter c(b.macros);
      ADD_FAILURE() << "accepted " << b.message;
    } catch (const MacroError& e) {
      EXPECT_EQ(e.index(), b.index);
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
  Converter c({{"half", "\\frac{#1}{2}"}, {"R", "\\mathbb{R}"}});
  EXPECT_EQ(body(c, "\\half{x}"), "<mfrac linethickness=\"1px\"><mi>x</mi><mn>2</mn></mfrac>");
}

TEST(Converter, StructuralErrors) {
  struct Err {
    std::string_view tex, message;
  } cases[] = {
      {"{x", "missing }"},
      {"x}", "unmatched }"},
      {"\\frac{a}", "missing argument for \\frac"},
      {"\\left( x", "missing \\right after \\left"},
      {"x \\right)", "\\right without a matching \\left"},
      {"\\begin{foo}x\\end{foo}", "unknown environment `foo`"},
      {"\\begin{matrix}x", "missing \\end{matrix}"},
      {"\\begin{matrix}x\\end{pmatrix}", "\\begin{matrix} ended by \\end{pmatrix}"},
      {"a & b", "& outside a table environment"},
      {"x^1^2", "double superscript"},
      {"x_1_2", "double subscript"},
      {"x^", "missing argument for ^"},
      {"x_{a", "missing } after the argument of _"},
      {"\\begin{matrix", "missing } in the argument of \\begin"},
      {"\\def\\f#1{#1}\\f{a{b}", "missing } in the argument of \\f"},
      {"\\", "the formula ends with a lone backslash"},
      {"\\def\\a{\\a}\\a",
       "more than 1000 macro expansions (is a macro defined in terms of itself?)"},
      {"\\def\\a{x\\a}\\a",
       "more than 1000 macro expansions (is a macro defined in terms of itself?)"},
      {"\\color{red;x}{y}", "invalid colour `red;x`"},
      {"\\kern3zz", "unknown unit `zz` after \\kern"},
      {"\\newcommand{\\x}[a]{y}", "invalid number of arguments for \\x"},
      {"\\newcommand{\\x}{#2}", "the definition of \\x uses a parameter it does not have"},
  };
  for (const Err& e : cases) EXPECT_EQ(error_of(e.tex), e.message) << e.tex;
}

TEST(Converter, PathologicalInputFailsCleanly) {
  std::string deep(25000, '{');
  deep += std::string(25000, '}');
  EXPECT_EQ(error_of(deep), "the formula is nested too deeply");
  std::string scripts;
  for (int i = 0; i < 5000; ++i) scripts += "\\sqrt";
  scripts += "x";
  EXPECT_EQ(error_of(scripts), "the formula is nested too deeply");
  // Exponential growth through arguments is cut off, not run out of memory or time.
  EXPECT_NE(error_of("\\def\\d#1{#1#1#1#1#1#1#1#1}\\d{\\d{\\d{\\d{\\d{\\d{\\d{\\d{x}}}}}}}}"),
            "(no error)");
  EXPECT_EQ(error_of("\\def\\c#1{\\c{#1#1}}\\c{x}"), "the formula expands to too much text");
  // Bytes XML cannot hold never reach the output.
  Converter c;
  std::string out = c.convert("a\x01\xFF\\text{\x02}", Display::kInline);
  EXPECT_EQ(testing::xml_problem(out), "") << out;
}

// An inline formula converted with TeX's line breaks: its pieces as the sources of their tokens
// ("a=" for <mi>a</mi><mo>=</mo>), or one piece when it is written whole.
std::vector<std::string> pieces(std::string_view tex) {
  Converter c;
  const std::string out = c.convert(tex, Display::kInline, LineBreaks::kTeX);
  EXPECT_EQ(testing::xml_problem(out), "") << tex << "\n" << out;
  const bool broken = out.starts_with(
      "<math class=\"mathml-breakable\"><semantics><mrow><mrow class=\"mathml-pieces\"><mrow>");
  EXPECT_EQ(broken || out.starts_with("<math><semantics>"), true) << out;
  const std::string content = out.substr(0, out.find("<annotation"));
  // The text of the tokens, a piece ending at each "</mrow>" that closes a top-level piece.
  // A piece is a row in the row of pieces (at depth 3) or the row after it (at depth 2).
  std::vector<std::string> found(1);
  int depth = 0;
  bool in_row_of_pieces = false;
  for (std::size_t i = 0; i < content.size();) {
    if (content[i] != '<') {
      found.back() += content[i++];
      continue;
    }
    const std::size_t end = content.find('>', i);
    const std::string_view tag(content.data() + i, end - i + 1);
    i = end + 1;
    if (!broken) continue;
    if (tag.starts_with("<mrow")) {
      ++depth;
      in_row_of_pieces = in_row_of_pieces || tag == "<mrow class=\"mathml-pieces\">";
    } else if (tag == "</mrow>") {
      --depth;
      if (in_row_of_pieces && depth == 1) {
        in_row_of_pieces = false;
      } else if (depth == (in_row_of_pieces ? 2 : 1)) {
        found.emplace_back();
      }
    }
  }
  if (broken) found.pop_back();
  return found;
}

// A line may break where TeX would: after a relation or binary operator at the top level, or at
// \allowbreak; never inside braces, fractions, scripts or \left...\right, after a sign, between
// two relations, at the formula's end, or at \nobreak. Display maths is never broken.
TEST(Converter, BreaksInlineFormulasWhereTexMay) {
  using Pieces = std::vector<std::string>;
  struct Case {
    std::string_view tex;
    Pieces pieces;
  } cases[] = {
      {"a=b", {"a=", "b"}},
      {"a+b=c", {"a+", "b=", "c"}},
      {"x_1+\\cdots+x_n\\le y", {"x1+", "\u22EF+", "xn\u2264", "y"}},
      {"-a", {"\u2212a"}},
      {"a=-b", {"a=", "\u2212b"}},
      {"a+", {"a+"}},
      {"a<=b", {"a&lt;=", "b"}},
      {"{a=b}", {"a=b"}},
      {"x^{a+b}=\\frac{c+d}{e}", {"xa+b=", "c+de"}},
      {"\\left(a+b\\right)=c", {"(a+b)=", "c"}},
      {"a=\\nobreak b", {"a=b"}},
      {"a\\nobreak+b", {"a+", "b"}},
      {"a\\allowbreak b", {"a", "b"}},
      {"a=\\;\\allowbreak b", {"a=", "b"}},
      {"a,b", {"a,b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(pieces(c.tex), c.pieces) << c.tex;

  Converter c;
  EXPECT_EQ(c.convert("a=b", Display::kBlock, LineBreaks::kTeX), c.convert("a=b", Display::kBlock));
  EXPECT_EQ(c.convert("a=b", Display::kInline),
            c.convert("a=b", Display::kInline, LineBreaks::kNone));
  // The kerns after a break end the line before it.
  EXPECT_EQ(c.convert("a+b=\\,c", Display::kInline, LineBreaks::kTeX),
            "<math class=\"mathml-breakable\"><semantics><mrow><mrow class=\"mathml-pieces\">"
            "<mrow><mi>a</mi><mo>+</mo></mrow>"
            "<mrow><mi>b</mi><mo>=</mo><mspace width=\"0.1667em\"></mspace></mrow></mrow>"
            "<mrow><mi>c</mi></mrow></mrow>"
            "<annotation encoding=\"application/x-tex\">a+b=\\,c</annotation></semantics></math>");
}

TEST(Converter, UnknownCommandIsMarkedNotFatal) {
  std::string out = body("a+\\foo");
  EXPECT_NE(out.find("<merror class=\"mathml-unknown-cmd\"><mtext>\\foo</mtext></merror>"),
            std::string::npos);
}

}  // namespace
}  // namespace vorb::mathml

namespace vorb::mathml {
namespace {

// Inputs the fuzzer once found faulty; each must now convert to well-formed MathML or fail
// cleanly. The first byte chooses display maths; a NUL separates a first formula from a second
// one converted with the same converter, as in convert_fuzz.cc.
TEST(FuzzRegressions, ConvertCleanly) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(VORB_SOURCE_DIR) / "latex-mathml/testdata/fuzz_regressions";
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) continue;
    ++seen;
    Display display = (data[0] & 1) ? Display::kBlock : Display::kInline;
    std::string_view tex = std::string_view(data).substr(1);
    Converter c({{"R", "\\mathbb{R}"}, {"pair", "(#1,#2)"}, {"loop", "\\loop x"}});
    std::vector<std::string_view> parts{tex};
    if (auto nul = tex.find('\0'); nul != std::string_view::npos) {
      parts = {tex.substr(0, nul), tex.substr(nul + 1)};
    }
    for (std::string_view part : parts) {
      try {
        std::string out = c.convert(part, display);
        EXPECT_EQ(testing::xml_problem(out), "") << entry.path() << "\n" << out;
      } catch (const ConvertError&) {
      }
    }
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace vorb::mathml
