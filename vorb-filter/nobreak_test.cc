#include "vorb-filter/nobreak.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vorb-filter/post_test_support.h"

namespace vorb::filter {
namespace {

Inline S(std::string text) { return Str{std::move(text)}; }
Inline M() { return RawInline{"html", "<math><mi>x</mi></math>"}; }
Inline Sp() { return Space{}; }

// The inlines written short: a converted formula "M", one Pandoc keeps "m", a display formula or
// other raw HTML "D" (raw HTML without markup as its text), raw text of another format "R", a group
// "[...]", emphasis "*...*", a link
// "<...>", a quotation "«...»", another span "{...}".
std::string shape(const Inlines& inlines) {
  std::string out;
  for (const Inline& element : inlines) {
    if (const auto* s = element.get_if<Str>()) {
      out += s->text;
    } else if (element.is<Space>()) {
      out += ' ';
    } else if (const auto* r = element.get_if<RawInline>()) {
      if (r->format != "html") {
        out += 'R';
      } else if (r->text.find('<') == std::string::npos) {
        out += r->text;
      } else {
        out += r->text.ends_with("</math>") ? 'M' : 'D';
      }
    } else if (element.is<Math>()) {
      out += 'm';
    } else if (const auto* e = element.get_if<Emph>()) {
      out += '*' + shape(e->content) + '*';
    } else if (const auto* l = element.get_if<Link>()) {
      out += '<' + shape(l->content) + '>';
    } else if (const auto* q = element.get_if<Quoted>()) {
      out += "\u00AB" + shape(q->content) + "\u00BB";
    } else if (const auto* span = element.get_if<Span>()) {
      const bool group = span->attr.classes == std::vector<std::string>{"vorb-nobreak"};
      out += (group ? "[" : "{") + shape(span->content) + (group ? "]" : "}");
    }
  }
  return out;
}

// As the walk does it: the lists inside an inline first, then the list that holds it.
void group_all(Inlines& inlines) {
  for (Inline& element : inlines) {
    if (auto* e = element.get_if<Emph>()) group_all(e->content);
    if (auto* q = element.get_if<Quoted>()) group_all(q->content);
    if (auto* l = element.get_if<Link>()) group_all(l->content);
    if (auto* s = element.get_if<Span>()) group_all(s->content);
  }
  group_formulas_with_punctuation(inlines);
}

TEST(NoBreak, FormulasKeepTheTextTheyTouch) {
  const auto emph = [](Inlines content) { return Inline{Emph{std::move(content)}}; };
  const auto link = [](Inlines content) {
    return Inline{Link{{}, std::move(content), {"#a", ""}}};
  };
  const auto quoted = [](Inlines content) {
    return Inline{Quoted{QuoteType::Double, std::move(content)}};
  };
  const auto term = [](Inlines content) { return Inline{Span{{"", {"vorb-term"}, {}}, content}}; };
  struct Case {
    Inlines in;
    std::string expected;
  };
  const Case cases[] = {
      {{S("A"), Sp(), M(), S(","), Sp(), S("b")}, "A [M,] b"},
      {{S("("), M(), S("),")}, "[(M),]"},
      {{M(), S("\u2019s")}, "[M\u2019s]"},
      {{M(), S("-axis")}, "[M-]axis"},
      {{M(), S("%")}, "[M%]"},
      {{M(), S("\u2026")}, "[M\u2026]"},
      {{S("Theorem\u00A0"), M()}, "[Theorem\u00A0M]"},
      {{S("f("), M(), S(").")}, "[f(M).]"},
      // Japanese and Chinese: the brackets and stops join, the kana and ideographs stay apart.
      {{S("\u3042\u300C"), M(), S("\u300D\u3068\u66F8")}, "\u3042[\u300CM\u300D]\u3068\u66F8"},
      {{S("\u51FD\u6570\uFF08"), M(), S("\uFF09\u7684")}, "\u51FD\u6570[\uFF08M\uFF09]\u7684"},
      {{S("\u5024"), M(), S("\u3002\u6B21")}, "\u5024[M\u3002]\u6B21"},
      {{S("\u8BF4\u201D"), M(), S("\u201C\u4E0B")}, "\u8BF4\u201DM\u201C\u4E0B"},
      // Korean syllables stay apart too; a letter no line may break from its bracket joins.
      {{S("\uD568\uC218("), M(), S("),")}, "\uD568\uC218[(M),]"},
      {{S("\u0648\u00AB"), M(), S("\u00BB\u060C")}, "[\u0648\u00ABM\u00BB\u060C]"},
      {{Math{MathType::Inline, "x"}, S(".")}, "[m.]"},
      {{emph({M()}), S(",")}, "[*M*,]"},
      {{link({M()}), S(".")}, "[<M>.]"},
      {{term({M()}), S(";")}, "[{M};]"},
      // A quotation that begins or ends with a formula has its marks written out as text.
      {{quoted({M()})}, "[\u201CM\u201D]"},
      {{emph({quoted({M()})}), S(".")}, "[*[\u201CM\u201D]*.]"},
      {{quoted({M()}), S(",")}, "[\u201CM\u201D,]"},
      {{S("("), quoted({M()}), S("),")}, "[(\u201CM\u201D),]"},
      {{quoted({M(), S(",")})}, "[\u201C[M,]\u201D]"},
      {{quoted({S("the"), Sp(), M()})}, "\u201Cthe [M\u201D]"},
      {{quoted({S("a"), Sp(), M(), Sp(), S("b")})}, "\u00ABa M b\u00BB"},
      // Groups share a Str only when it is bound to both formulas.
      {{M(), S(")("), M(), S(")")}, "[M)][(M)]"},
      {{M(), S("\""), M()}, "[M\"M]"},
      {{M(), S("\u300D\u3068\u300C"), M()}, "[M\u300D]\u3068[\u300CM]"},
      {{M(), S(";"), M(), S(".")}, "[M;][M.]"},
      {{M(), S("("), M(), S(")")}, "M[(M)]"},
      // Nothing to keep: a space between, a letter, a formula among other text, display maths.
      {{M(), Sp(), S(",")}, "M ,"},
      {{M(), S("th")}, "Mth"},
      {{S("x"), M(), S("\u2014y")}, "xM\u2014y"},
      {{emph({S("a"), Sp(), M()}), S(",")}, "*a M*,"},
      {{RawInline{"html", "<span class=\"vorb-display-math\"><math></math></span>"}, S(",")}, "D,"},
      {{Math{MathType::Display, "x"}, S(",")}, "m,"},
      {{RawInline{"tex", "<math></math>"}, S(",")}, "R,"},
      {{S("("), RawInline{"html", "<math>"}, S(")")}, "(D)"},
      {{M(), M()}, "MM"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    Inlines inlines = c.in;
    group_all(inlines);
    EXPECT_EQ(shape(inlines), c.expected) << shape(c.in);
  }
}

// Through the post stage: a paragraph's formula takes its comma, a heading's formula its hyphen,
// and the section title keeps the heading's TeX.
TEST(NoBreak, ThePostStageGroupsParagraphsAndHeadings) {
  using nlohmann::json;
  const std::string x = R"({"t":"Math","c":[{"t":"InlineMath"},"x"]})";
  const auto run = testing::post(R"([{"t":"Para","c":[)" + x +
                                 R"(,{"t":"Str","c":","},{"t":"Space"},{"t":"Str","c":"a"}]},)"
                                 R"({"t":"Header","c":[2,["h",[],[]],[)" +
                                 x + R"(,{"t":"Str","c":"-axis"}]]}])");
  const json group = json::parse(R"({"t":"Span","c":[["",["vorb-nobreak"],[]],[]]})");
  json para = group;
  para["c"][1] = {{{"t", "RawInline"}, {"c", {"html", testing::mathml_of("x", false)}}},
                  {{"t", "Str"}, {"c", ","}}};
  EXPECT_EQ(run.blocks[0]["c"][0], para);
  EXPECT_EQ(run.blocks[0]["c"].size(), 3u);
  EXPECT_EQ(run.blocks[1]["c"][2][0]["c"][0], group["c"][0]);
  EXPECT_EQ(run.record["sections"][0]["title"], "x-axis");
}

// A quotation's marks written out for the grouping stay out of a term's key and a link's text, as
// the quotation's own marks do.
TEST(NoBreak, QuotationMarksStayOutOfPlainTexts) {
  const std::string quoted =
      R"({"t":"Quoted","c":[{"t":"DoubleQuote"},[{"t":"Math","c":[{"t":"InlineMath"},"x"]}]]})";
  const auto run = testing::post(
      R"([{"t":"Para","c":[{"t":"Span","c":[["",["term"],[]],[)" + quoted +
      R"(,{"t":"Space"},{"t":"Str","c":"rule"}]]},{"t":"Link","c":[["",["quarto-xref"],[]],[)" +
      quoted + R"(],["#fig-a",""]]},{"t":"Span","c":[["fig-a",[],[]],[]]}]}])");
  EXPECT_EQ(run.record["terms"], nlohmann::json::parse(R"([" rule"])"));
  EXPECT_EQ(run.record["crossrefs"][0]["text"], "");
  // The term's group: the opening mark, the formula, the closing mark.
  EXPECT_EQ(run.blocks[0]["c"][0]["c"][1][0]["c"][1][0],
            nlohmann::json::parse(R"({"t":"RawInline","c":["html","\u201c"]})"));
}

}  // namespace
}  // namespace vorb::filter
