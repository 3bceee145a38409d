/*
 * Checks parse_selector by printing each parsed selector back in a canonical text and by comparing
 * its error messages. It then checks the rewriter's element matching end to end: a handler
 * registered with on_element records the id attribute of every element it is called for, and
 * rewrite runs it over small documents. Further tests register many selectors at once against a
 * page read from the test data and compare the result with each selector run alone. Others check
 * that handler sets with equal selectors keep their own callbacks and that invalid selectors are
 * refused at registration.
 */
#include "html-rewriter/selector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "html-rewriter/rewriter.h"

namespace vorb::html {
namespace {

// A parsed selector written back in a canonical form: compounds joined by " " or " > ",
// alternatives by ", ".
std::string describe(const Selector& s) {
  std::string out;
  for (const ComplexSelector& c : s.alternatives) {
    if (!out.empty()) out += ", ";
    for (std::size_t i = 0; i < c.compounds.size(); ++i) {
      // combinators[i - 1] joins compounds[i - 1] and compounds[i], so a joiner is written before
      // every compound but the first.
      if (i > 0) out += c.combinators[i - 1] == Combinator::kChild ? " > " : " ";
      const Compound& k = c.compounds[i];
      // A compound with no type prints as "*", so ".a.b#c" comes back as "*.a.b#c": an empty type,
      // then two kClass conditions and one kId in parse order.
      out += k.type.empty() ? "*" : k.type;
      for (const Condition& cond : k.conditions) {
        switch (cond.kind) {
          case Condition::Kind::kHas:
            out += "[" + cond.name + "]";
            break;
          case Condition::Kind::kEquals:
            out += "[" + cond.name + "='" + cond.value + "']";
            break;
          case Condition::Kind::kClass:
            out += "." + cond.value;
            break;
          case Condition::Kind::kId:
            out += "#" + cond.value;
            break;
        }
      }
    }
  }
  return out;
}

// Type and attribute names come back lower-cased, while values keep their case. Quotes of either
// kind and blanks inside brackets vanish, blanks around combinators collapse, and an escaped
// character such as "\:" becomes part of the name.
TEST(ParseSelector, Forms) {
  const std::pair<const char*, const char*> cases[] = {
      {"*", "*"},
      {"DIV", "div"},
      {"foreignObject", "foreignobject"},
      {".a.b#c", "*.a.b#c"},
      {"a[HREF]", "a[href]"},
      {"script[type=\"application/json\"]", "script[type='application/json']"},
      {"[a='x y'][b=z]", "*[a='x y'][b='z']"},
      {"[ a = \"v\" ]", "*[a='v']"},
      {".vorb-island > script", "*.vorb-island > script"},
      {"  div   p  ", "div p"},
      {"div>p>span", "div > p > span"},
      {"h1, h2,h3", "h1, h2, h3"},
      {"span.vorb-ref[data-vorb-ref]", "span.vorb-ref[data-vorb-ref]"},
      {".a\\:b", "*.a:b"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(describe(parse_selector(text)), expected) << text;
}

// Each message quotes the input and gives the offset where parsing stopped. For "a >" that offset
// is 3, the input's length, since a compound must follow the combinator. Pseudo-classes and the
// "~" combinator are refused, not ignored.
TEST(ParseSelector, RefusesWhatItCannotMatch) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid selector \"\": expected a selector at offset 0"},
      {"a,", "invalid selector \"a,\": expected a selector at offset 2"},
      {",a", "invalid selector \",a\": expected a selector at offset 0"},
      {"a >", "invalid selector \"a >\": expected a selector at offset 3"},
      {"[x", "invalid selector \"[x\": expected ']' at offset 2"},
      {"[x=]", "invalid selector \"[x=]\": expected a name at offset 3"},
      {"a!b", "invalid selector \"a!b\": unexpected character at offset 1"},
      {".1a", "invalid selector \".1a\": expected a name at offset 1"},
      {"#", "invalid selector \"#\": expected a name at offset 1"},
      {"[x=\"y]", "invalid selector \"[x=\"y]\": unterminated string at offset 6"},
      {"a >> b", "invalid selector \"a >> b\": expected a selector at offset 3"},
      {"a:hover", "invalid selector \"a:hover\": unexpected character at offset 1"},
      {"a ~ b", "invalid selector \"a ~ b\": expected a selector at offset 2"},
  };
  for (const auto& [text, message] : cases) {
    // A selector that parses counts as a failure here, and a thrown SelectorError must carry
    // exactly the expected text.
    try {
      parse_selector(text);
      ADD_FAILURE() << "parsed " << text;
    } catch (const SelectorError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// The expected string lists ids in document order, each followed by one blank, just as the handler
// below appends them.
struct SelectorCase {
  const char* selector;
  const char* input;
  const char* matched;  // the ids of the matched elements
};

class RewriterSelectors : public testing::TestWithParam<SelectorCase> {};

TEST_P(RewriterSelectors, Match) {
  std::string seen;
  Handlers h;
  // An element without an id is recorded as "?", so an unexpected match on such an element still
  // shows in the result.
  h.on_element(GetParam().selector,
               [&](Element& e) { seen += std::string(e.get_attribute("id").value_or("?")) + " "; });
  ASSERT_TRUE(rewrite(GetParam().input, h).ok());
  EXPECT_EQ(seen, GetParam().matched) << GetParam().selector << " on " << GetParam().input;
}

// d1 holds p1 (which holds s1) and s2, while s3 stands outside it with an upper-case tag name,
// class "A" and lang "EN". So ".a" misses s3 because class compares case-sensitively, "[lang=en]"
// hits it because that value compares ignoring case, and "div > span" finds only s2 because the
// parent of s1 is p1.
constexpr const char* kDoc =
    "<div id=d1 class='a b'><p id=p1><span id=s1 class=a>x</span></p>"
    "<span id=s2 data-x=\"1\" title></span></div><SPAN id=s3 class=A lang=EN></SPAN>";

// A selector listed twice in one list still reports each element once. "[id=\"a&b\"]" matches only
// the id that gives a&b after one decoding of character references, and that id is reported raw.
// "<li id=2>" closes li 1 and "<div>" closes the p, so matching follows the implied tree rather
// than the nesting in the text. Class lists split on any ASCII blank, including one written as
// "&#32;". The case-preserving SVG name foreignObject matches its lower-cased selector.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriterSelectors,
    testing::Values(
        SelectorCase{"*", kDoc, "d1 p1 s1 s2 s3 "}, SelectorCase{"span", kDoc, "s1 s2 s3 "},
        SelectorCase{"SPAN", kDoc, "s1 s2 s3 "}, SelectorCase{".a", kDoc, "d1 s1 "},
        SelectorCase{".b.a", kDoc, "d1 "}, SelectorCase{"#s2", kDoc, "s2 "},
        SelectorCase{"[title]", kDoc, "s2 "}, SelectorCase{"[data-x=\"1\"]", kDoc, "s2 "},
        SelectorCase{"[data-x='2']", kDoc, ""}, SelectorCase{"[lang=en]", kDoc, "s3 "},
        SelectorCase{"span.a[id]", kDoc, "s1 "}, SelectorCase{"div span", kDoc, "s1 s2 "},
        SelectorCase{"div > span", kDoc, "s2 "}, SelectorCase{"div>span", kDoc, "s2 "},
        SelectorCase{"div > p > span", kDoc, "s1 "}, SelectorCase{".a .a", kDoc, "s1 "},
        SelectorCase{"p, #s3, p", kDoc, "p1 s3 "},
        SelectorCase{"h1, h2", "<h2 id=a></h2><h1 id=b></h1>", "a b "},
        SelectorCase{"[id=\"a&b\"]", "<i id='a&amp;b'></i><i id='a&amp;amp;b'>", "a&amp;b "},
        SelectorCase{"ul > li", "<ul><li id=1><li id=2><ol><li id=3></ol></ul>", "1 2 "},
        SelectorCase{"p span", "<p><div><span id=1></span></div>", ""},
        SelectorCase{"foreignObject > p", "<svg><foreignObject><p id=1></p></foreignObject></svg>",
                     "1 "},
        SelectorCase{".a",
                     "<i id=1 class='xa a'><i id=2 class='ab ba'><i id=3 class='\ta\n'>"
                     "<i id=4 class='b&#32;a'><i id=5 class=''>",
                     "1 3 4 "},
        SelectorCase{"x-foo > b", "<x-foo><b id=1></b><i><b id=2></b></i></x-foo><b id=3>", "1 "},
        SelectorCase{"X-Foo b, emu-xref", "<x-foo><i><b id=1></b></i></x-foo><emu-xref id=2>",
                     "1 2 "}));

// Many selectors registered together (their compounds spanning several 64-bit words) match what
// each matches alone, and the handlers of one tag run in registration order.
TEST(RewriterSelectors, ManySelectorsMatchAsEachAlone) {
  const std::vector<std::string> selectors = {"div",
                                              "p",
                                              "a[href]",
                                              "img",
                                              "script",
                                              "svg",
                                              "path",
                                              "math",
                                              "mi",
                                              "foreignObject",
                                              "A",
                                              "DIV > P",
                                              "div p",
                                              "ul li a",
                                              "nav > ul > li",
                                              "[class]",
                                              ".x",
                                              "#main",
                                              "span.x",
                                              "emu-xref",
                                              "x-foo",
                                              "x-foo > b",
                                              "x-foo b",
                                              "section[id]",
                                              "h1, h2, h3, h4, h5, h6",
                                              "a[target]",
                                              "meta[name]",
                                              "link[rel]",
                                              "button",
                                              "li a span",
                                              "footer a",
                                              "header nav",
                                              "div div div",
                                              "div > div > div > div",
                                              "body > div",
                                              "head > title",
                                              "title",
                                              "style",
                                              "svg > path",
                                              "svg g path",
                                              "form input",
                                              "input[type=hidden]",
                                              "iframe",
                                              "picture source",
                                              "table td",
                                              "tr > td",
                                              "p > a",
                                              "li > a",
                                              "span",
                                              "i, b, strong, em",
                                              "br, hr",
                                              "*",
                                              "x-foo > i > b",
                                              "main section div"};
  // VORB_TEST_DATA names the test data directory. The fragments appended to the page give every
  // selector in the list something to match, which the last check below relies on.
  std::ifstream file(std::filesystem::path(VORB_TEST_DATA) / "html-pages" / "generated.html",
                     std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  const std::string page =
      text.str() +
      "<x-foo><b>1</b><i><b>2</b></i></x-foo><emu-xref href='#a'></emu-xref><svg><g><path d=''/>"
      "</g><path/></svg><math><mi>x</mi></math><div class='x' id=main><p><a href='#'>y</a></p>"
      "</div><section id=s><h2>t</h2></section><svg><foreignObject><p>f</p></foreignObject></svg>"
      "<span class=x></span><ul><li><a href=#><span>s</span></a></li></ul><form><input "
      "type=hidden></form><iframe></iframe><picture><source srcset=a.png></picture><table><tr>"
      "<td>1</td></tr></table><main><section><div>d</div></section></main>";

  // For each selector, the indexes of the start tags it matched.
  auto run = [&](const std::vector<std::size_t>& which, std::string* order) {
    std::vector<std::string> seen(selectors.size());
    // tag counts the start tags seen so far, and last_handler is the index of the selector whose
    // handler ran last on the current tag; the "*" handler resets both.
    int tag = -1;
    int last_handler = -1;
    Handlers h;
    // Registered first, this handler runs before all others on each tag, which lets it advance the
    // tag index; the "*" further down the list matches the same tags without disturbing this.
    h.on_element("*", [&](Element&) {
      ++tag;
      last_handler = -1;
    });
    for (std::size_t i : which) {
      h.on_element(selectors[i], [&, i](Element&) {
        seen[i] += std::to_string(tag) + " ";
        // Handlers of one tag must run in rising index order, the order they were registered in; a
        // repeat or a step back is recorded in order.
        if (order && static_cast<int>(i) <= last_handler)
          *order += selectors[i] + " out of order; ";
        last_handler = static_cast<int>(i);
      });
    }
    EXPECT_TRUE(rewrite(page, h).ok());
    return seen;
  };
  std::vector<std::size_t> all(selectors.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::string order;
  const std::vector<std::string> together = run(all, &order);
  EXPECT_EQ(order, "");
  for (std::size_t i = 0; i < selectors.size(); ++i) {
    // A selector run alone must match exactly the same tags, by index, as it does when all
    // selectors are registered together.
    EXPECT_EQ(together[i], run({i}, nullptr)[i]) << selectors[i];
    EXPECT_NE(together[i], "") << selectors[i] << " matches nothing; the page should hold one";
  }
}

// Sets of handlers with the same selectors share their compiled form, never their functions; sets
// whose selectors differ only in kind or in how the texts split are told apart, also past the
// number of sets whose compiled form is kept.
TEST(RewriterSelectors, SetsWithTheSameSelectorsKeepTheirOwnHandlers) {
  // The page has one p of class a holding text x and a b with text y, plus a comment that each set
  // sees through its document comment handler.
  const std::string page = "<p class=a>x<b>y</b></p><!--c-->";
  // Each set writes into its own string, so a set that ran another set's functions would show up
  // in the wrong string.
  auto make = [](std::string& seen, std::string_view first, std::string_view second) {
    Handlers h;
    h.on_element(first, [&seen](Element& e) { seen += "e:" + std::string(e.tag_name()) + ";"; })
        .on_text(second, [&seen](TextChunk& t) {
          // Empty chunks are skipped so that only text with content is recorded.
          if (!t.text().empty()) seen += "t:" + std::string(t.text()) + ";";
        })
        .on_document_comment([&seen](Comment& c) { seen += "c:" + std::string(c.text()) + ";"; });
    return h;
  };
  std::string one, two, three;
  const Handlers h1 = make(one, "p", "b");
  const Handlers h2 = make(two, "p", "b");
  // h3 uses the same selector texts as h1 but splits and assigns them differently: "p, b" for
  // elements and "p" for text. Its text handler gets both x and y because y sits inside the p.
  const Handlers h3 = make(three, "p, b", "p");
  // Two rounds make the second run of each set go through the compiled form kept from the first
  // run.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(rewrite(page, h1).ok());
    EXPECT_TRUE(rewrite(page, h2).ok());
    EXPECT_TRUE(rewrite(page, h3).ok());
  }
  // h1 records the p start tag, only the text y inside b, and the comment, once per round.
  EXPECT_EQ(one, "e:p;t:y;c:c;e:p;t:y;c:c;");
  EXPECT_EQ(two, one);
  EXPECT_EQ(three, "e:p;t:x;e:b;t:y;c:c;e:p;t:x;e:b;t:y;c:c;");

  // More distinct sets than are kept compiled: each still matches by its own selector.
  for (int i = 0; i < 300; ++i) {
    int matched = 0;
    Handlers h;
    // The attribute value changes on every pass, so each set is distinct. The second p of each
    // input carries the next number and must not match.
    h.on_element("p[data-n=\"" + std::to_string(i) + "\"]", [&matched](Element&) { ++matched; });
    const std::string input = "<p data-n=\"" + std::to_string(i) + "\"></p><p data-n=\"" +
                              std::to_string(i + 1) + "\"></p>";
    ASSERT_TRUE(rewrite(input, h).ok());
    ASSERT_EQ(matched, 1) << i;
  }
}

// Each kind of registration parses its selector at once, so a bad selector, the empty one
// included, throws from on_element, on_text and on_comment alike.
TEST(RewriterSelectors, RegistrationRefusesInvalidSelectors) {
  Handlers h;
  EXPECT_THROW(h.on_element("a[", [](Element&) {}), SelectorError);
  EXPECT_THROW(h.on_text("", [](TextChunk&) {}), SelectorError);
  EXPECT_THROW(h.on_comment("p >", [](Comment&) {}), SelectorError);
}

}  // namespace
}  // namespace vorb::html
