#include "html-rewriter/rewriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "html-rewriter/random_handlers.h"

namespace vorb::html {
namespace {

Settings parsing_settings(Parsing parsing) {
  Settings settings;
  settings.parsing = parsing;
  return settings;
}

// The output of a pass, or "error: " and its message.
std::string run(std::string_view input, const Handlers& handlers,
                Parsing parsing = Parsing::kStrict) {
  RewriteResult r = rewrite(input, handlers, parsing_settings(parsing));
  return r ? r.output() : "error: " + r.error().message();
}

std::string on(std::string_view input, std::string_view selector, ElementHandler handler) {
  Handlers h;
  h.on_element(selector, std::move(handler));
  return run(input, h);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---- pass-through

TEST(RewriterPassThrough, CorpusPagesAreCopiedByteForByte) {
  const std::filesystem::path dir = std::filesystem::path(VORB_TEST_DATA) / "html-pages";
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html") continue;
    const std::string page = read_file(entry.path());
    ASSERT_FALSE(page.empty());
    Handlers none;
    EXPECT_EQ(run(page, none), page) << entry.path();
    // Handlers that look at everything but change nothing leave the bytes alone too.
    Handlers lookers;
    int elements = 0, texts = 0, comments = 0;
    lookers.on_element("*", [&](Element& e) { elements += e.has_attribute("id") ? 1 : 1; });
    lookers.on_document_text([&](TextChunk&) { ++texts; });
    lookers.on_document_comment([&](Comment&) { ++comments; });
    EXPECT_EQ(run(page, lookers), page) << entry.path();
    EXPECT_GT(elements, 100);
    EXPECT_GT(texts, 100);
    ++pages;
  }
  EXPECT_EQ(pages, 3);
}

TEST(RewriterPassThrough, PandocPageWithMathMlAndSvg) {
  const std::string page = read_file(std::filesystem::path(VORB_SOURCE_DIR) /
                                     "html-rewriter/testdata/pandoc-mathml-svg.html");
  ASSERT_NE(page.find("<math"), std::string::npos);
  ASSERT_NE(page.find("<svg"), std::string::npos);
  Handlers none;
  EXPECT_EQ(run(page, none), page);
  // Every element is seen in its namespace, and every start tag is matched once.
  Handlers h;
  int math = 0, svg = 0, html = 0;
  h.on_element("*", [&](Element& e) {
    (e.namespace_uri() == Namespace::kMathMl ? math
     : e.namespace_uri() == Namespace::kSvg  ? svg
                                             : html)++;
  });
  EXPECT_EQ(run(page, h), page);
  EXPECT_GT(math, 20);
  EXPECT_EQ(svg, 5);  // svg, title, style, rect, foreignObject
  EXPECT_GT(html, 15);
}

TEST(RewriterPassThrough, MalformedInputIsCopied) {
  const char* cases[] = {
      "",
      "<",
      "</",
      "<a",
      "<a href='x",
      "<!--",
      "<!-- a --",
      "<!DOCTYPE",
      "a</>b",
      "<div/>x",
      "x<svg><g/>",
      "<?xml x?>",
      "<script>",
      "<script><!--<script>",
      "<textarea></title>",
      "<p>\r\n\0&amp",
  };
  Handlers h;
  h.on_element("*", [](Element&) {});
  h.on_document_text([](TextChunk&) {});
  for (const char* c : cases) EXPECT_EQ(run(c, h), c);
}

// Every input of the tokenizer corpus: copied unchanged without handlers, and never a fault with
// random handler sets (the fuzz target explores further).
TEST(RewriterPassThrough, TokenizerCorpusInputs) {
  const std::filesystem::path dir = std::filesystem::path(VORB_TEST_DATA) / "html5lib-tokenizer";
  std::mt19937 rng(7);
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".test") continue;
    std::ifstream file(entry.path());
    nlohmann::json doc = nlohmann::json::parse(file);
    for (const auto& test : doc.contains("tests") ? doc["tests"] : doc["xmlViolationTests"]) {
      const std::string input = test["input"];
      Handlers none;
      for (Parsing p : {Parsing::kStrict, Parsing::kLenient}) {
        RewriteResult r = rewrite(input, none, parsing_settings(p));
        if (r) {
          EXPECT_EQ(r.output(), input);
        }
      }
      std::vector<uint8_t> choices(16);
      for (auto& b : choices) b = static_cast<uint8_t>(rng());
      Handlers random = random_handlers(std::make_shared<ByteChoices>(choices));
      (void)rewrite(input, random);
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 6000);
}

// ---- element operations

TEST(RewriterElement, NameAndAttributesInOrder) {
  std::string seen;
  on("<DIV Class=a ID='b' hidden data-X=\"&amp;\">", "div", [&](Element& e) {
    seen = e.tag_name();
    for (const Attribute& a : e.attributes()) seen += " " + a.name + "=" + a.value;
  });
  EXPECT_EQ(seen, "div class=a id=b hidden= data-x=&amp;");
}

TEST(RewriterElement, GetAndHasAttribute) {
  std::string seen;
  on("<a HREF=x href=y title>", "a", [&](Element& e) {
    seen = std::string(*e.get_attribute("href")) + (e.has_attribute("TITLE") ? " title" : "") +
           (e.get_attribute("rel") ? " rel" : "");
  });
  EXPECT_EQ(seen, "x title");
}

TEST(RewriterElement, SetAttributeKeepsPlaceOrAppendsAndEscapes) {
  EXPECT_EQ(on("<a id=1 href='x' class=c>t</a>", "a",
               [](Element& e) { e.set_attribute("href", "a\"b&c<d"); }),
            "<a id=1 href=\"a&quot;b&amp;c&lt;d\" class=c>t</a>");
  EXPECT_EQ(on("<img src=x>", "img", [](Element& e) { e.set_attribute("Loading", "lazy"); }),
            "<img src=x loading=\"lazy\">");
  // A repeated attribute is set once; the later copies, ignored by browsers, go.
  EXPECT_EQ(on("<a href=1 b href=2>", "a", [](Element& e) { e.set_attribute("href", "3"); }),
            "<a href=\"3\" b>");
  EXPECT_EQ(on("<a>", "a", [](Element& e) { e.set_attribute("on x", "1"); }),
            "error: invalid attribute name \"on x\"");
}

TEST(RewriterElement, RemoveAttributeRemovesEveryCopy) {
  EXPECT_EQ(on("<a onclick=x href=y ONCLICK=z>t</a>", "a",
               [](Element& e) { e.remove_attribute("onclick"); }),
            "<a href=y>t</a>");
  EXPECT_EQ(on("<a href=y>", "a", [](Element& e) { e.remove_attribute("title"); }), "<a href=y>");
}

TEST(RewriterElement, SelfClosingForeignTagKeepsItsSlash) {
  EXPECT_EQ(on("<svg><rect x=1/></svg>", "rect", [](Element& e) { e.set_attribute("y", "2"); }),
            "<svg><rect x=1/ y=\"2\"></svg>");  // "x=1/" is one unquoted value
  EXPECT_EQ(on("<svg><rect x=1 /></svg>", "rect", [](Element& e) { e.set_attribute("y", "2"); }),
            "<svg><rect x=1 y=\"2\" /></svg>");
}

TEST(RewriterElement, Insertions) {
  auto all = [](Element& e) {
    e.before("<i>b</i>");
    e.prepend("p&", ContentType::kText);
    e.append("<b>a</b>");
    e.after("<a>", ContentType::kText);
  };
  EXPECT_EQ(on("x<div>y</div>z", "div", all), "x<i>b</i><div>p&amp;y<b>a</b></div>&lt;a&gt;z");
  // An element closed by a later tag gets its insertions where it closes.
  EXPECT_EQ(on("<ul><li>one<li>two</ul>", "li", [](Element& e) { e.append("!"); }),
            "<ul><li>one!<li>two!</ul>");
  EXPECT_EQ(on("<p>a<div>b</div>", "p", [](Element& e) { e.append("!"); }), "<p>a!<div>b</div>");
  EXPECT_EQ(on("<div>unclosed", "div", [](Element& e) { e.append("!"); }), "<div>unclosed!");
}

TEST(RewriterElement, InsertionsAtTheEndComeBeforeACutOffTag) {
  // The cut-off tag stays last, where browsers drop it, and cannot swallow the anchor.
  EXPECT_EQ(on("<h2>T<a href=\"javascript:x//", "h2",
               [](Element& e) { e.append("<a class=\"anchor\" href=\"#t\"></a>"); }),
            "<h2>T<a class=\"anchor\" href=\"#t\"></a><a href=\"javascript:x//");
  EXPECT_EQ(on("<div><textarea>x</textarea ", "div", [](Element& e) { e.append("!"); }),
            "<div><textarea>x!</textarea ");
}

TEST(RewriterElement, ImageIsAnImg) {
  EXPECT_EQ(on("<image src=x><svg><image href=y /></svg>", "img",
               [](Element& e) { e.set_attribute("alt", ""); }),
            "<img src=x alt=\"\"><svg><image href=y /></svg>");
}

TEST(RewriterElement, InsertionsIntoVoidElementsFail) {
  EXPECT_EQ(on("<br>", "br", [](Element& e) { e.append("x"); }),
            "error: cannot append to <br>: the element has no content or end tag");
  EXPECT_EQ(on("<img>", "img", [](Element& e) { e.on_end_tag([](EndTag&) {}); }),
            "error: cannot register an end-tag action on <img>: the element has no content or "
            "end tag");
  EXPECT_EQ(on("<svg><path/></svg>", "path", [](Element& e) { e.on_end_tag([](EndTag&) {}); }),
            "error: cannot register an end-tag action on <path>: the element has no content or "
            "end tag");
  // Around a void element is fine.
  EXPECT_EQ(on("<br>", "br", [](Element& e) { e.after("x"); }), "<br>x");
}

TEST(RewriterElement, SetInnerContent) {
  EXPECT_EQ(on("<div>a<b>b</b></div>c", "div",
               [](Element& e) { e.set_inner_content("<x>", ContentType::kText); }),
            "<div>&lt;x&gt;</div>c");
}

TEST(RewriterElement, ReplaceAndRemove) {
  EXPECT_EQ(on("a<div>b<p>c</p></div>d", "div", [](Element& e) { e.replace("<hr>"); }), "a<hr>d");
  EXPECT_EQ(on("a<div>b<p>c</p></div>d", "div", [](Element& e) { e.remove(); }), "ad");
  EXPECT_EQ(on("a<div>b</div>d", "div",
               [](Element& e) {
                 e.before("[");
                 e.after("]");
                 e.remove();
               }),
            "a[]d");
  EXPECT_EQ(on("a<form action=x><input name=q></form>d", "form",
               [](Element& e) { e.remove_and_keep_content(); }),
            "a<input name=q>d");
  // A removed script takes its whole text, markup-like parts included.
  EXPECT_EQ(on("<script>a</b><!--</script>x", "script", [](Element& e) { e.remove(); }), "x");
}

TEST(RewriterElement, HandlersInsideRemovedContentDoNotRun) {
  Handlers h;
  std::string seen;
  h.on_element("object", [](Element& e) { e.remove(); });
  h.on_element("*", [&](Element& e) { seen += e.tag_name() + " "; });
  h.on_document_text([&](TextChunk& t) { seen += std::string(t.text()) + " "; });
  EXPECT_EQ(run("<p>a<object><b>x</b></object>c", h), "<p>ac");
  EXPECT_EQ(seen, "p a object c ");
}

TEST(RewriterElement, LaterHandlersSeeEarlierChanges) {
  Handlers h;
  std::string seen;
  h.on_element("img", [](Element& e) { e.set_attribute("src", "/new.png"); });
  h.on_element("img", [&](Element& e) {
    seen = std::string(*e.get_attribute("src"));
    e.remove();
  });
  h.on_element("*", [&](Element& e) { seen += e.removed() ? " removed" : " kept"; });
  EXPECT_EQ(run("<img src=old.png>", h), "");
  EXPECT_EQ(seen, "/new.png removed");
}

TEST(RewriterElement, RenameRenamesTheEndTag) {
  EXPECT_EQ(
      on("<span class=r>t<span>u</span></span>", "span.r", [](Element& e) { e.set_tag_name("a"); }),
      "<a class=r>t<span>u</span></a>");
  EXPECT_EQ(on("<b>x</b>", "b", [](Element& e) { e.set_tag_name("x y"); }),
            "error: invalid tag name \"x y\"");
}

TEST(RewriterElement, EndTagActions) {
  EXPECT_EQ(on("<table><tr><td>1</td></tr></table>", "table",
               [](Element& e) {
                 e.before("<div class=\"s\">");
                 e.on_end_tag([](EndTag& t) { t.after("</div>"); });
               }),
            "<div class=\"s\"><table><tr><td>1</td></tr></table></div>");
  EXPECT_EQ(on("<h2>T<em>i</em></h2>", "h2",
               [](Element& e) {
                 e.on_end_tag([](EndTag& t) {
                   t.before("<a>#</a>");
                   t.set_name("H3");
                 });
               }),
            "<h2>T<em>i</em><a>#</a></h3>");
  EXPECT_EQ(on("<p>x</p>", "p", [](Element& e) { e.on_end_tag([](EndTag& t) { t.remove(); }); }),
            "<p>x");
  // Nested elements of one selector each get their own action, in document order.
  std::string order;
  on("<div id=1><div id=2></div></div>", "div", [&](Element& e) {
    std::string id(*e.get_attribute("id"));
    order += "<" + id;
    e.on_end_tag([&order, id](EndTag&) { order += ">" + id; });
  });
  EXPECT_EQ(order, "<1<2>2>1");
}

TEST(RewriterElement, OrderOfInsertionsAtTheEnd) {
  auto insert = [](bool remove) {
    return [remove](Element& e) {
      e.append("A");
      e.after("E");
      e.on_end_tag([](EndTag& t) {
        t.before("B");
        t.after("D");
      });
      if (remove) e.remove();
    };
  };
  EXPECT_EQ(on("<p>x</p>", "p", insert(false)), "<p>xAB</p>DE");
  EXPECT_EQ(on("<p>x</p>", "p", insert(true)), "BDE");
}

TEST(RewriterElement, HandlerErrorEndsThePass) {
  EXPECT_EQ(on("<a>", "a", [](Element&) { throw std::runtime_error("no links here"); }),
            "error: no links here");
  Handlers h;
  h.on_element(
      "b", [](Element& e) { e.on_end_tag([](EndTag&) { throw RewriteError("late failure"); }); });
  EXPECT_EQ(run("<b>x</b>", h), "error: late failure");
}

// Where an element ends, shown by the "!" its handler appends: the tree rules that close elements
// without their own end tag, and end tags that a browser ignores.
struct EndCase {
  const char* selector;
  const char* input;
  const char* output;
};

class RewriterElementEnds : public testing::TestWithParam<EndCase> {};

TEST_P(RewriterElementEnds, AppendLandsWhereTheElementEnds) {
  EXPECT_EQ(on(GetParam().input, GetParam().selector, [](Element& e) { e.append("!"); }),
            GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriterElementEnds,
    testing::Values(
        EndCase{"p", "<p>a<div>b</div>", "<p>a!<div>b</div>"},
        EndCase{"p", "<p>a<span>b</span>c", "<p>a<span>b</span>c!"},
        EndCase{"p", "<p>a<button>b</p>c</button>", "<p>a<button>b</p>c</button>!"},
        EndCase{"li", "<ul><li>a<li>b</ul>", "<ul><li>a!<li>b!</ul>"},
        EndCase{"li", "<li>a<ol><li>b</ol></li>", "<li>a<ol><li>b!</ol>!</li>"},
        EndCase{"li", "<li>a<ol>b</li>c</ol>", "<li>a<ol>b</li>c</ol>!"},
        EndCase{"dt, dd", "<dl><dt>a<dd>b<dt>c</dl>", "<dl><dt>a!<dd>b!<dt>c!</dl>"},
        EndCase{"td", "<table><tr><td>a<td>b</tr></table>", "<table><tr><td>a!<td>b!</tr></table>"},
        EndCase{"tr", "<table><tr><td>a<tr><td>b</table>", "<table><tr><td>a!<tr><td>b!</table>"},
        EndCase{"h1", "<h1>a<h2>b</h2>", "<h1>a!<h2>b</h2>"},
        EndCase{"option", "<select><option>a<option>b</select>",
                "<select><option>a!<option>b!</select>"},
        EndCase{"a", "<a>x<a>y</a>", "<a>x!<a>y!</a>"},
        EndCase{"span", "<span>a<div>b</span>c</div>d", "<span>a<div>b</span>c</div>d!"},
        EndCase{"span", "<span>a<x-y>b</span>c", "<span>a<x-y>b!</span>c"},
        EndCase{"b", "<b>a<i>b</b>c</i>", "<b>a<i>b!</b>c</i>"},
        EndCase{"g", "<svg><g>a<foreignObject><div></g></div></foreignObject></g>",
                "<svg><g>a<foreignObject><div></g></div></foreignObject>!</g>"},
        EndCase{"g", "<svg><g><rect></g>", "<svg><g><rect>!</g>"},
        EndCase{"svg", "<div><svg><g></div>x", "<div><svg><g>!</div>x"},
        // Inside an HTML element, an end tag of a foreign element is ignored: a special element
        // (here mi) stops the search.
        EndCase{"mi", "<math><mi>a<b>b</mi>c</math>", "<math><mi>a<b>b</mi>c</math>!"},
        EndCase{"td", "<table><td><math><mi><td>x</table>", "<table><td><math><mi>!<td>x!</table>"},
        EndCase{"tbody", "<table><tbody><tr><td>a<tbody>", "<table><tbody><tr><td>a!<tbody>!"}));

// Deeply nested and repetitive input stays linear and is copied unchanged (a slow tree rule
// shows as a slow test).
TEST(RewriterPathological, DeepAndRepetitiveInput) {
  auto rep = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const int n = 25000;
  const std::string cases[] = {
      rep("<div>", n) + rep("</div>", n),
      rep("<span>", n) + rep("</x>", n),
      rep("<span>", n) + rep("<li>", n),
      "<li><ol>" + rep("<span>", n) + rep("</li>", n),
      "<p><button>" + rep("<span>", n) + rep("</p>", n),
      "<p><object>" + rep("<span>", n) + rep("<div>", n),
      "<svg>" + rep("<g>", n) + rep("</x>", n),
      "<math>" + rep("<mrow>", n) + rep("</p>", n),
      "<table>" + rep("<td>", n),
      "<a " + rep("b ", 10 * n) + ">",
      "<script>" + rep("<!--<script>-->", n),
      rep("<!--", n) + rep("-->", n),
      rep("&amp;", n) + rep("<", n),
  };
  Handlers h;
  int elements = 0;
  h.on_element("div span, * > a, svg g", [&](Element&) { ++elements; });
  h.on_text("div span", [](TextChunk&) {});
  for (const std::string& input : cases) {
    EXPECT_TRUE(run(input, h) == input) << input.substr(0, 60);
  }
  EXPECT_GE(elements, n);
}

// ---- text and comments

TEST(RewriterText, ChunksAreRawAndLastInTheirNode) {
  Handlers h;
  std::vector<std::string> seen;
  h.on_document_text([&](TextChunk& t) {
    seen.push_back(std::string(t.text()) + (t.last_in_text_node() ? "|" : "+"));
  });
  EXPECT_EQ(run("a &amp; b<br>c<!--x-->d", h), "a &amp; b<br>c<!--x-->d");
  EXPECT_EQ(seen, (std::vector<std::string>{"a &amp; b|", "c|", "d|"}));
}

TEST(RewriterText, ReplaceRemoveAndInsert) {
  Handlers h;
  h.on_text("p", [](TextChunk& t) {
    if (t.text() == "a") t.replace("<b>", ContentType::kText);
    if (t.text() == "b") t.remove();
    if (t.text() == "c") {
      t.before("[");
      t.after("]");
    }
  });
  EXPECT_EQ(run("<p>a</p><p>b</p><p>c</p><div>a</div>", h),
            "<p>&lt;b&gt;</p><p></p><p>[c]</p><div>a</div>");
}

TEST(RewriterText, SelectorTextIncludesDescendantsAndScriptText) {
  Handlers h;
  std::string seen;
  h.on_text(".island > script[type=\"application/json\"]", [&](TextChunk& t) {
    seen += std::string(t.text()) + (t.text_type() == TextType::kScriptData ? "(script)" : "");
    if (t.last_in_text_node()) t.replace("{}");
  });
  EXPECT_EQ(run("<div class='x island'><script type=application/json>{\"a\":\"</b>\"}</script>"
                "</div><div class=island><p><script type=application/json>no</script></p></div>",
                h),
            "<div class='x island'><script type=application/json>{}</script></div>"
            "<div class=island><p><script type=application/json>no</script></p></div>");
  EXPECT_EQ(seen, "{\"a\":\"</b>\"}(script)");
}

TEST(RewriterComment, RemoveAndText) {
  Handlers h;
  std::string seen;
  h.on_document_comment([&](Comment& c) {
    seen += "[" + std::string(c.text()) + "]";
    c.remove();
  });
  EXPECT_EQ(run("a<!-- x -->b<!--[if IE]><p>old<![endif]-->c<?php ?>d", h), "abcd");
  EXPECT_EQ(seen, "[ x ][[if IE]><p>old<![endif]][?php ?]");
}

TEST(RewriterComment, ScriptAndStyleTextIsNotAComment) {
  Handlers h;
  int comments = 0;
  h.on_document_comment([&](Comment&) { ++comments; });
  const std::string page =
      "<script><!--</script><style><!-- x --></style><textarea><!--</textarea>"
      "<script><!--<script></script>-->still script</script>";
  EXPECT_EQ(run(page, h), page);
  EXPECT_EQ(comments, 0);
}

TEST(RewriterComment, SelectorComments) {
  Handlers h;
  h.on_comment("aside", [](Comment& c) { c.replace("<hr>"); });
  EXPECT_EQ(run("<!--a--><aside><p><!--b--></p></aside><!--c-->", h),
            "<!--a--><aside><p><hr></p></aside><!--c-->");
}

// ---- parsing as a browser does

// The tag names that element handlers see, in order.
std::string elements_of(std::string_view input, Parsing parsing = Parsing::kStrict) {
  Handlers h;
  std::string seen;
  h.on_element("*", [&](Element& e) {
    seen += e.tag_name();
    seen += e.namespace_uri() == Namespace::kSvg      ? ":svg "
            : e.namespace_uri() == Namespace::kMathMl ? ":math "
                                                      : " ";
  });
  RewriteResult r = rewrite(input, h, parsing_settings(parsing));
  return r ? seen : "error: " + r.error().message();
}

struct ParsingCase {
  const char* input;
  const char* elements;
};

// Tags a handler does not write do not count: the rest is read as the output reads.
TEST(RewriterParsingOutput, RemovedTagsNoLongerStopEndTags) {
  Handlers h;
  std::string seen;
  h.on_element("form", [](Element& e) { e.remove_and_keep_content(); });
  h.on_element("*", [&](Element& e) {
    seen += e.tag_name() + (e.namespace_uri() == Namespace::kSvg ? ":svg " : " ");
  });
  // In the input the form stops "</x>" and the svg stays open; in the output it closes.
  EXPECT_EQ(run("<x><form><svg></x><style><b>", h), "<x><svg></x><style><b>");
  EXPECT_EQ(seen, "x form svg:svg style ");
  // Markup inserted before a tag is read before it.
  Handlers inserted;
  std::string types;
  inserted.on_element("p", [](Element& e) { e.before("</svg>"); });
  inserted.on_document_text([&](TextChunk& t) {
    types += t.text_type() == TextType::kCDataSection ? "cdata " : "text ";
  });
  EXPECT_EQ(run("<svg><p><![CDATA[x]]>", inserted), "<svg></svg><p><![CDATA[x]]>");
  EXPECT_EQ(types, "");
}

class RewriterParsing : public testing::TestWithParam<ParsingCase> {};

TEST_P(RewriterParsing, ElementsSeen) {
  EXPECT_EQ(elements_of(GetParam().input), GetParam().elements) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriterParsing,
    testing::Values(
        // Text elements switch the tokenizer.
        ParsingCase{"<title><b></title><textarea><b></textarea>", "title textarea "},
        ParsingCase{"<style><b></style><xmp><b></xmp><iframe><b></iframe>", "style xmp iframe "},
        ParsingCase{"<noscript><b></noscript><noembed><b></noembed>", "noscript noembed "},
        ParsingCase{"<script><b></script><b>", "script b "},
        ParsingCase{"<script><!--<script></script><b></script><i>", "script i "},
        ParsingCase{"<plaintext><b></plaintext><i>", "plaintext "},
        // Table parts close foreign content open in a cell or caption; what follows is HTML.
        ParsingCase{"<table><td><svg></tr><style><b>", "table td svg:svg style "},
        ParsingCase{"<table><td><math></tbody><style><b>", "table td math:math style "},
        ParsingCase{"<table><caption><svg></caption><style><b>", "table caption svg:svg style "},
        ParsingCase{"<table><svg><desc><td></td><style><b>", "table svg:svg desc:svg td style "},
        ParsingCase{"<table><td><table><td><svg></table><style><b>",
                    "table td table td svg:svg style "},
        // A misnested formatting element closes the foreign content it holds.
        ParsingCase{"<b><svg></b><style><i>", "b svg:svg style "},
        // Names in any case.
        ParsingCase{"<SVG><Style><g></g></Style></sVg><STYLE><b></Style><i>",
                    "svg:svg style:svg g:svg style i "},
        // Foreign content: no text switching, "/>" honoured, CDATA sections.
        ParsingCase{"<svg><style><g></g></style><title><g/></title></svg>",
                    "svg:svg style:svg g:svg title:svg g "},
        ParsingCase{"<svg><script><g></g></script></svg>", "svg:svg script:svg g:svg "},
        ParsingCase{"<svg><![CDATA[<g>]]><g/></svg>", "svg:svg g:svg "},
        ParsingCase{"<div><![CDATA[<g>]]></div><g>", "div g "},
        // Integration points go back to HTML parsing.
        ParsingCase{"<svg><foreignObject><style><g></style><g></foreignObject></svg>",
                    "svg:svg foreignobject:svg style g "},
        ParsingCase{"<svg><desc><textarea><g></textarea></desc></svg>",
                    "svg:svg desc:svg textarea "},
        ParsingCase{"<math><mtext><style><mi></style><mi></mi></mtext></math>",
                    "math:math mtext:math style mi "},
        ParsingCase{"<math><mi><mglyph/></mi></math>", "math:math mi:math mglyph:math "},
        ParsingCase{"<math><annotation-xml encoding='text/html'><style><x></style></annotation-xml>"
                    "</math>",
                    "math:math annotation-xml:math style "},
        ParsingCase{"<math><annotation-xml><style><x></style></annotation-xml></math>",
                    "math:math annotation-xml:math style:math x:math "},
        ParsingCase{"<math><annotation-xml><svg><style><x></x></style></svg></annotation-xml>",
                    "math:math annotation-xml:math svg:svg style:svg x:svg "},
        ParsingCase{"<math><mi><svg><title><style><x></style></title></svg></mi></math>",
                    "math:math mi:math svg:svg title:svg style "},
        // Breakout tags leave foreign content; "/>" on an HTML element is ignored.
        ParsingCase{"<svg><g><p><style><x></style></p></g></svg>", "svg:svg g:svg p style "},
        ParsingCase{"<svg><font color=red><style><x></style>", "svg:svg font style "},
        ParsingCase{"<svg><font><style><x></style>", "svg:svg font:svg style:svg x:svg "},
        ParsingCase{"<svg/><style><x></style>", "svg:svg style "},
        ParsingCase{"<svg></svg><style><x></style>", "svg:svg style "},
        ParsingCase{"<math><mi></math><style><x></style>", "math:math mi:math style "},
        ParsingCase{"<div/><style><x></style>", "div style "},
        // Table parts outside a table are no elements; end tags then find what browsers find.
        ParsingCase{"<mi><tr><svg></mi><style><x></style>", "mi tr svg:svg style "},
        ParsingCase{"<svg><title><tr></title><style><x></x></style>",
                    "svg:svg title:svg tr style:svg x:svg "},
        // An end tag of a foreign element seen from HTML content stops at special elements.
        ParsingCase{"<x><math></circle><mo>", "x math:math mo:math "},
        // Text-switching tags where a browser's tree builder decides: refused in strict mode.
        ParsingCase{"<select><xmp>",
                    "error: cannot parse <xmp> inside <select> without guessing "
                    "how a browser treats its text"},
        ParsingCase{"<select><option><textarea>",
                    "error: cannot parse <textarea> inside <select> without guessing how a "
                    "browser treats its text"},
        ParsingCase{"<frameset><style>",
                    "error: cannot parse <style> after <frameset> without "
                    "guessing how a browser treats its text"},
        ParsingCase{"<select><svg><![CDATA[>]]>",
                    "error: cannot parse <svg> inside <select> without guessing how a browser "
                    "treats its content"},
        ParsingCase{"<svg><g></p><style><x></style>", "svg:svg g:svg style "},
        ParsingCase{"<math><mrow></br><style><x></style>", "math:math mrow:math style "},
        ParsingCase{"<math><mi></p><style><x></style>", "math:math mi:math style "},
        ParsingCase{"<select><script></script></select><xmp>", "select script xmp "},
        ParsingCase{"<select></select><xmp><b></xmp>", "select xmp "},
        ParsingCase{"<frameset><noframes><b></noframes>", "frameset noframes "}));

TEST(RewriterParsingLenient, TextSwitchingTagsAreTokenizedAsUsual) {
  EXPECT_EQ(elements_of("<select><xmp><b></xmp>", Parsing::kLenient), "select xmp ");
  EXPECT_EQ(elements_of("<select><svg><g/>", Parsing::kLenient), "select svg:svg g:svg ");
  // "</p>" leaves foreign content, as the current rules say.
  EXPECT_EQ(elements_of("<svg><g></p><style><x></style>", Parsing::kLenient),
            "svg:svg g:svg style ");
}

// ---- balanced output

std::string balanced(std::string_view input, const Handlers& handlers = Handlers(),
                     std::string_view context = "div") {
  Settings settings;
  settings.balanced_in = context;
  RewriteResult r = rewrite(input, handlers, settings);
  return r ? r.output() : "error: " + r.error().message();
}

struct BalanceCase {
  const char* input;
  const char* output;
};

class RewriterBalanced : public testing::TestWithParam<BalanceCase> {};

// End tags that close nothing the fragment opened go (the page's own container, and every other
// element, stays open around it); what it leaves open is closed where it ends, as browsers would
// close it, and a formatting element that later text would open again is taken off the list.
TEST_P(RewriterBalanced, StrayEndTagsGoAndOpenElementsClose) {
  EXPECT_EQ(balanced(GetParam().input), GetParam().output);
  // Balanced output is read as it was written: a second pass changes nothing.
  EXPECT_EQ(balanced(GetParam().output), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriterBalanced,
    testing::Values(
        BalanceCase{"<p>a</p></div></article></main></body></html><p>b</p>", "<p>a</p><p>b</p>"},
        BalanceCase{"x</aside></nav></header></footer></section></li></ul></span></p></div>y",
                    "xy"},
        BalanceCase{"<div>a</div></div></div>b", "<div>a</div>b"},
        BalanceCase{"<table></td></tr></tbody></table>x", "<table></table>x"},
        BalanceCase{"<p>a</b></i></a>b", "<p>ab</p>"}, BalanceCase{"<p>a</br>b", "<p>a</br>b</p>"},
        // Tables left open, in a hidden cell, nested, in a caption or column group.
        BalanceCase{"<table><tr><td style=\"display:none\">x",
                    "<table><tr><td style=\"display:none\">x</td></tr></tbody></table>"},
        BalanceCase{"<table><tr><td>a<table><tr><td>b",
                    "<table><tr><td>a<table><tr><td>b</td></tr></tbody></table></td></tr></tbody>"
                    "</table>"},
        BalanceCase{"<table><caption>c", "<table><caption>c</caption></table>"},
        BalanceCase{"<table><colgroup><col>", "<table><colgroup><col></colgroup></table>"},
        BalanceCase{"<div><table><tr><td>a</div>b",
                    "<div><table><tr><td>ab</td></tr></tbody></table></div>"},
        // Elements that open a marker, a text of their own, or other content.
        BalanceCase{"<select><optgroup><option>a",
                    "<select><optgroup><option>a</option></optgroup></select>"},
        // Older browsers keep a select open through every end tag but its own: it is closed
        // before an end tag that closes it.
        BalanceCase{"<div><select><option>a</div>b", "<div><select><option>a</select></div>b"},
        BalanceCase{"<p><select><article>a", "<p><select></select><article>a</article>"},
        // Older browsers keep foreign content open through "</br>" and "</p>": it is closed first.
        BalanceCase{"<svg><g></br>x", "<svg><g></g></svg></br>x"},
        // A dialog is no special element: an end tag closes it on its way.
        BalanceCase{"<x><dialog></x>y", "<x><dialog></x>y"},
        BalanceCase{"<marquee>m", "<marquee>m</marquee>"},
        BalanceCase{"<object>o", "<object>o</object>"},
        BalanceCase{"<template><td>t", "<template><td>t</td></template>"},
        BalanceCase{"<textarea>t", "<textarea>t</textarea>"},
        BalanceCase{"<svg><g><path>", "<svg><g><path></path></g></svg>"},
        BalanceCase{"<svg><foreignObject><div>x",
                    "<svg><foreignObject><div>x</div></foreignobject></svg>"},
        BalanceCase{"<ul><li>a<li>b", "<ul><li>a<li>b</li></ul>"},
        BalanceCase{"<button>a<p>b", "<button>a<p>b</p></button>"},
        // An end tag "form" that closes nothing still forgets the form, and stays; the form is
        // then closed by the end tag of an element around it.
        BalanceCase{"<section><form><table><td></form>x",
                    "<section><form><table><td></form>x</td></tr></tbody></table></section>"},
        // Formatting elements: closed on the stack, taken off the list when the stack is done
        // with them (the adoption agency has moved them), reopened ones closed too.
        BalanceCase{"<h2>a<b>b", "<h2>a<b>b</b></h2>"},
        BalanceCase{"<p><b>a</p>b", "<p><b>a</p>b</b>"},
        BalanceCase{"<p><b>a</p>", "<p><b>a</p></b>"},
        BalanceCase{"<b><p>a</b>b", "<b><p>a</b>b</p>"},
        BalanceCase{"<a href=\"#x\">a<div>b</a>c", "<a href=\"#x\">a<div>b</a>c</div>"},
        BalanceCase{"<b><i><b>a</i>b", "<b><i><b>a</i>b</b></b>"},
        BalanceCase{"<b>1<b>2<b>3<b>4<b>5", "<b>1<b>2<b>3<b>4<b>5</b></b></b></b></b>"},
        BalanceCase{"<nobr>a<nobr>b", "<nobr>a<nobr>b</nobr>"},
        // A "<" or "</" that the end of the input left as text cannot start a tag with the end
        // tags after it.
        BalanceCase{"<div>a<", "<div>a&lt;</div>"}, BalanceCase{"<div>a</", "<div>a&lt;/</div>"},
        // What the end cuts off gets its end.
        BalanceCase{"<div><!-- x", "<div><!-- x--></div>"},
        BalanceCase{"<div><?pi", "<div><?pi></div>"},
        BalanceCase{"<div><!doctype x", "<div><!doctype x></div>"},
        BalanceCase{"<svg><![CDATA[x", "<svg><![CDATA[x]]></svg>"},
        // Text that opens a formatting element again leaves foreign content: "<![CDATA[" after it
        // is a bogus comment.
        BalanceCase{"<svg><title><p><em></p>\n<![CDATA[",
                    "<svg><title><p><em></p>\n<![CDATA[>"
                    "</em></title></svg>"},
        // What cannot be mended stays last: a cut-off tag, a plaintext element.
        BalanceCase{"<div><b title=\"x", "<div></div><b title=\"x"},
        BalanceCase{"<div><plaintext>x", "<div><plaintext>x"},
        BalanceCase{"<div><script><!--<script>x", "<div><script><!--<script>x"}));

// A tag written again keeps the attributes it had: a name that begins with "=" (broken markup
// such as `id/='`) is not written where a blank and "=" would make it the value of the name before.
TEST(RewriterElement, RewrittenTagsKeepOddAttributeNames) {
  EXPECT_EQ(on("<img src=x id/=' onerror=f()//'>", "img",
               [](Element& e) { e.remove_attribute("onerror"); }),
            "<img src=x id/='>");
}

TEST(RewriterBalancedHandlers, EndTagActionsSeeTheEndTagsThatCloseTheFragment) {
  Handlers h;
  h.on_element("table", [](Element& e) {
     e.before("<div class=\"wrap\">");
     e.on_end_tag([](EndTag& end) { end.after("</div>"); });
   }).on_element("td", [](Element& e) { e.append("!"); });
  // The wrapper's end comes after the table's end tag that balancing writes, so nothing more is
  // left open.
  EXPECT_EQ(balanced("<p>x</p><table><tr><td>a", h),
            "<p>x</p><div class=\"wrap\"><table><tr><td>a!</td></tr></tbody></table></div>");

  Handlers removing;
  removing.on_element("style", [](Element& e) { e.remove(); }).on_document_comment([](Comment& c) {
    c.remove();
  });
  EXPECT_EQ(balanced("<div><span>a<style>b", removing), "<div><span>a</span></div>");
  EXPECT_EQ(balanced("<div>a<!-- b", removing), "<div>a</div>");

  // Markup that a handler leaves open is closed too.
  Handlers opening;
  opening.on_element("p", [](Element& e) { e.after("<section>"); });
  EXPECT_EQ(balanced("<p>a</p>b", opening), "<p>a</p><section>b</section>");
}

// A fragment inside a span (a tooltip's body): the same rules, in that element.
TEST(RewriterBalancedHandlers, AnyContainer) {
  EXPECT_EQ(balanced("</span></span></p></div>x<b>y", Handlers(), "span"), "x<b>y</b>");
  EXPECT_EQ(balanced("a</td></tr></table><i>b", Handlers(), "td"), "a<i>b</i>");
}

}  // namespace
}  // namespace vorb::html
