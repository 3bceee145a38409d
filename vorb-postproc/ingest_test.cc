#include "vorb-postproc/ingest.h"

#include <gtest/gtest.h>

#include <array>

namespace vorb::postproc {
namespace {

constexpr std::array<std::string_view, 4> kFrameHosts = {
    "www.youtube-nocookie.com", "www.youtube.com", "youtube.com", "player.vimeo.com"};
// Some of the ids the site's views write around a page.
constexpr std::array<std::string_view, 4> kSiteIds = {"main", "vorb-nav-toggle", "vorb-toc",
                                                      "vorb-toc-closed"};

class IngestTest : public testing::Test {
 protected:
  IngestTest() {
    index_.add_page("index.html", "");
    index_.add_page("intro.html", "intro");
    index_.add_page("notes/a.html", "notes/a");
    index_.add_page("notes/b.html", "notes/b");
    index_.add_asset("img/fig.png", "blake3:0a1b2c3d4e5f6071", 640, 480);
    index_.add_asset("notes/fig.png", "blake3:99999999aa", 10, 20);
    index_.add_asset("notes/nosize.png", "blake3:77777777aa", std::nullopt, std::nullopt);
    index_.add_asset("notes/results/run.csv", "blake3:cafebabe99", std::nullopt, std::nullopt);
  }

  IngestOutput run(std::string_view html, std::string_view base = "/",
                   std::string_view page = "notes/a.html") {
    const IngestOptions options{.base = base,
                                .page = page,
                                .links = index_,
                                .frame_hosts = kFrameHosts,
                                .site_ids = kSiteIds};
    return ingest_page(html, options);
  }

  // The output HTML of a page that must give no warning.
  std::string clean(std::string_view html, std::string_view base = "/") {
    IngestOutput out = run(html, base);
    EXPECT_EQ(messages(out), std::vector<std::string>{}) << html;
    return out.html;
  }

  static std::vector<std::string> messages(const IngestOutput& out) {
    std::vector<std::string> texts;
    for (const core::Diagnostic& d : out.warnings) {
      EXPECT_EQ(d.severity, core::Severity::Warning);
      EXPECT_FALSE(d.file);
      texts.push_back(d.message);
    }
    return texts;
  }

  BuildLinkIndex index_;
};

using Texts = std::vector<std::string>;

TEST_F(IngestTest, EmptyPage) {
  const IngestOutput out = run("");
  EXPECT_EQ(out.html, "");
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_TRUE(out.assets.empty());
  EXPECT_TRUE(out.links.empty());
}

TEST_F(IngestTest, RemovesEveryComment) {
  EXPECT_EQ(clean("<p>a<!-- x -->b<!--[if IE]><p>old</p><![endif]--></p><!---->"), "<p>ab</p>");
  EXPECT_EQ(clean("<script type=\"application/json\">{\"a\":\"<!-- b -->\"}</script>"),
            "<script type=\"application/json\">{\"a\":\"\\u003c!-- b -->\"}</script>");
}

TEST_F(IngestTest, KeepsOnlyJsonScripts) {
  for (const char* page :
       {"<script>alert(1)</script>", "<script type=\"module\">x</script>",
        "<script type=\"text/javascript\">x</script>",
        "<script type=\"application/ld+json\">{}</script>", "<SCRIPT>x</SCRIPT>"}) {
    const IngestOutput out = run(page);
    EXPECT_EQ(out.html, "") << page;
    EXPECT_EQ(messages(out), Texts{"removed a <script> element"}) << page;
  }
  const IngestOutput out =
      run("<script type=\" APPLICATION/JSON \" src=\"../intro.qmd\">{}</script>");
  EXPECT_EQ(out.html, "<script type=\" APPLICATION/JSON \" src=\"/intro\">{}</script>");
  EXPECT_EQ(out.links, (std::set<std::string, std::less<>>{"intro"}));
}

TEST_F(IngestTest, RemovedScriptStillHasItsUrlChecked) {
  const IngestOutput out = run("<script src=\"x.js\"></script><p>after</p>");
  EXPECT_EQ(out.html, "<p>after</p>");
  EXPECT_EQ(messages(out),
            (Texts{"removed a <script> element", "broken link target `x.js`: not in the build"}));
}

TEST_F(IngestTest, RemovesEmbeddedAndForeignElements) {
  const IngestOutput out =
      run("<object data=\"x.swf\"></object><title>T</title><embed src=\"y\">"
          "<svg><foreignObject><p>x</p></foreignObject><animateMotion/></svg>"
          "<math><annotation-xml>x</annotation-xml></math><p>kept</p>");
  EXPECT_EQ(out.html, "<svg></svg><math></math><p>kept</p>");
  EXPECT_EQ(messages(out),
            (Texts{"removed a <object> element", "broken link target `x.swf`: not in the build",
                   "removed a <embed> element", "broken link target `y`: not in the build",
                   "removed a <foreignobject> element", "removed a <animatemotion> element",
                   "removed a <annotation-xml> element"}));
}

TEST_F(IngestTest, KeepsVideoEmbedsFromAllowedHosts) {
  EXPECT_EQ(clean("<iframe src=\"https://www.youtube.com/embed/a?t=https://youtube.com/embed/b\" "
                  "srcdoc=\"x\" sandbox=\"allow-top-navigation\" onload=\"x()\"></iframe>"),
            "<iframe src=\"https://www.youtube-nocookie.com/embed/a?t=https://"
            "www.youtube-nocookie.com/embed/b\" sandbox=\"allow-scripts allow-same-origin "
            "allow-presentation\" loading=\"lazy\"></iframe>");
  EXPECT_EQ(clean("<iframe src=\"https://PLAYER.vimeo.com/video/1\"></iframe>"),
            "<iframe src=\"https://PLAYER.vimeo.com/video/1\" sandbox=\"allow-scripts "
            "allow-same-origin allow-presentation\" loading=\"lazy\"></iframe>");
  for (const char* page :
       {"<iframe src=\"http://www.youtube.com/embed/a\"></iframe>",
        "<iframe src=\"https://www.youtube.com:443/embed/a\"></iframe>",
        "<iframe src=\"https://me@www.youtube.com/embed/a\"></iframe>",
        "<iframe src=\"https://evil.example/embed/a\"></iframe>",
        "<iframe src=\"HTTPS://www.youtube.com/embed/a\"></iframe>", "<iframe></iframe>"}) {
    const IngestOutput out = run(page);
    EXPECT_EQ(out.html, "") << page;
    ASSERT_FALSE(out.warnings.empty()) << page;
    EXPECT_EQ(out.warnings[0].message, "removed a <iframe> element") << page;
  }
}

TEST_F(IngestTest, UnwrapsFormsAndKeepsTheirFields) {
  EXPECT_EQ(clean("<form action=\"/x\"><input name=q><button formaction=\"/y\">Go</button></form>"),
            "<input name=q><button>Go</button>");
}

TEST_F(IngestTest, AttributeRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p onclick=\"x()\" ON=\"y\" onmouseover=z id=a>t</p>", "<p id=a>t</p>"},
      {"<p style=\"color: red; position: fixed;\">t</p>", "<p style=\"color: red\">t</p>"},
      {"<p style=\"POSITION:absolute\">t</p>", "<p>t</p>"},
      {"<p style=\"background: URL(x.png)\">t</p>", "<p>t</p>"},
      {"<p style=\"color:red;;\">t</p>", "<p style=\"color:red\">t</p>"},
      {"<p style=\"background: u&#x72;l(x)\">t</p>", "<p>t</p>"},
      {"<svg><use href=\"#icon\"/><use href=\"icons.svg#icon\"/><use xlink:href=\" \"/></svg>",
       "<svg><use href=\"#icon\"/><use /><use /></svg>"},
      {"<a href=\"../notes/b.qmd\" target=\"_blank\" rel=\"opener\">b</a>",
       "<a href=\"/notes/b\" target=\"_blank\" rel=\"noopener noreferrer\">b</a>"},
      {"<map><area href=\"b.qmd\" target=\"_blank\" rel=\"opener\"></map>",
       "<map><area href=\"/notes/b\" target=\"_blank\" rel=\"noopener noreferrer\"></map>"},
      {"<blockquote cite=\"b.qmd\">q</blockquote><div cite=\"b.qmd\">d</div>",
       "<blockquote cite=\"/notes/b\">q</blockquote><div cite=\"b.qmd\">d</div>"},
      {"<a href=\"#x\" href=\"javascript:alert(1)\">t</a>", "<a href=\"#x\">t</a>"},
      {"<a href=\"b.qmd?x=1&amp;y=2\">t</a>", "<a href=\"/notes/b?x=1&amp;y=2\">t</a>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

TEST_F(IngestTest, UnsafeUrlsAreRemoved) {
  const IngestOutput out =
      run("<a href=\"java&#x0A;script:alert(1)\">a</a><a href=\"&#x2028;javascript:x\">b</a>"
          "<img alt=\"\" src=\"data:image/svg+xml,<svg onload=alert(1)>\">"
          "<img alt=\"\" src=\"DATA:image/PNG;base64,AAAA\"><a href=\"mailto:a@b.example\">m</a>");
  EXPECT_EQ(out.html,
            "<a>a</a><a>b</a><img alt=\"\" loading=\"lazy\" decoding=\"async\">"
            "<img alt=\"\" src=\"DATA:image/PNG;base64,AAAA\" loading=\"lazy\" "
            "decoding=\"async\"><a href=\"mailto:a@b.example\">m</a>");
  EXPECT_EQ(messages(out),
            (Texts{"removed unsafe URL `java\nscript:alert(1)`",
                   "removed unsafe URL `\u2028javascript:x`",
                   "removed unsafe URL `data:image/svg+xml,<svg onload=alert(1)>`"}));
}

TEST_F(IngestTest, RewritesUrlsAgainstThePageDirectory) {
  const IngestOutput out =
      run("<a href=\"../intro.qmd#goal\">i</a><a href=\"../../x\">x</a><a href=\"gone.qmd\">g</a>"
          "<img alt=\"f\" src=\"fig.png\"><img alt=\"m\" src=\"missing.png\">"
          "<a href=\"../intro.html\">again</a><a href=\"fig.png\">fig</a>",
          "/p/demo/");
  EXPECT_EQ(
      out.html,
      "<a href=\"/p/demo/intro#goal\">i</a><a href=\"#\">x</a>"
      "<a href=\"/p/demo/notes/gone.qmd\">g</a>"
      "<img alt=\"f\" src=\"/p/demo/notes/fig.png?v=99999999\" width=\"10\" height=\"20\" "
      "loading=\"lazy\" decoding=\"async\">"
      "<img alt=\"m\" src=\"/p/demo/notes/missing.png\" loading=\"lazy\" decoding=\"async\">"
      "<a href=\"/p/demo/intro\">again</a><a href=\"/p/demo/notes/fig.png?v=99999999\">fig</a>");
  EXPECT_EQ(messages(out), (Texts{"`../../x` points outside the project",
                                  "broken link target `gone.qmd`: not in the build",
                                  "broken file `missing.png`: not in the build"}));
  EXPECT_EQ(out.links, (std::set<std::string, std::less<>>{"intro"}));
  EXPECT_EQ(out.assets, (std::set<std::string, std::less<>>{"notes/fig.png"}));
}

TEST_F(IngestTest, SrcsetCandidatesAreFiles) {
  EXPECT_EQ(
      clean("<img alt=\"\" srcset=\"fig.png 1x,  nosize.png   2x\">"),
      "<img alt=\"\" srcset=\"/notes/fig.png?v=99999999 1x, /notes/nosize.png?v=77777777   2x\" "
      "loading=\"lazy\" decoding=\"async\">");
  const IngestOutput out =
      run("<img alt=\"\" srcset=\"javascript:x 1x,data:image/svg+xml;a,zz 2x\">");
  EXPECT_EQ(out.html, "<img alt=\"\" srcset=\"/notes/zz 2x\" loading=\"lazy\" decoding=\"async\">");
  EXPECT_EQ(messages(out),
            (Texts{"removed unsafe URL `javascript:x`", "removed unsafe URL `data:image/svg+xml;a`",
                   "broken file `zz`: not in the build"}));
  EXPECT_EQ(run("<img alt=\"\" srcset=\"vbscript:x 1x, tel:1\">").html,
            "<img alt=\"\" srcset=\"\" loading=\"lazy\" decoding=\"async\">");
}

TEST_F(IngestTest, ImageSizesComeFromTheBuild) {
  EXPECT_EQ(clean("<img alt=\"\" src=\"/img/fig.png\">"),
            "<img alt=\"\" src=\"/img/fig.png\" width=\"640\" height=\"480\" loading=\"lazy\" "
            "decoding=\"async\">");
  EXPECT_EQ(clean("<img alt=\"\" width=\"5\" src=\"fig.png\">"),
            "<img alt=\"\" width=\"5\" src=\"/notes/fig.png?v=99999999\" loading=\"lazy\" "
            "decoding=\"async\">");
  EXPECT_EQ(clean("<img alt=\"\" src=\"nosize.png\" loading=eager decoding=sync>"),
            "<img alt=\"\" src=\"/notes/nosize.png?v=77777777\" loading=eager decoding=sync>");
}

TEST_F(IngestTest, ImagesWithoutAltOutsideFigures) {
  const std::string long_name(70, 'n');
  const IngestOutput out =
      run("<figure><div><img src=\"a.png\"></div></figure><img src=\"../img/fig.png\"><img alt>"
          "<img><img src=\"" +
              long_name + "\">",
          "/");
  EXPECT_EQ(
      messages(out),
      (Texts{"broken file `a.png`: not in the build", "image `../img/fig.png` has no alt text",
             "image `` has no alt text", "broken file `" + long_name + "`: not in the build",
             "image `" + std::string(60, 'n') + "\u2026` has no alt text"}));
  // An image whose src the pass removes is still named as the page wrote it.
  EXPECT_EQ(
      messages(run("<img src=\"javascript:x&amp;y\">")),
      (Texts{"removed unsafe URL `javascript:x&y`", "image `javascript:x&y` has no alt text"}));
}

TEST_F(IngestTest, RawTextHoldsNoTagForOtherParsers) {
  const std::pair<const char*, const char*> cases[] = {
      {"<textarea>a<b>&amp;</textarea>", "<textarea>a&lt;b>&amp;</textarea>"},
      {"<xmp>1 < 2</xmp><noscript><p>x</p></noscript>",
       "<xmp>1 &lt; 2</xmp><noscript>&lt;p>x&lt;/p>"
       "</noscript>"},
      {"<script type=\"application/json\">[\"</b>\"]</script>",
       "<script type=\"application/json\">[\"\\u003c/b>\"]</script>"},
      // A CDATA section is written as the text it holds.
      {"<p>a &lt; b</p><svg><![CDATA[<x>&amp;]]></svg>",
       "<p>a &lt; b</p><svg>&lt;x&gt;&amp;amp;</svg>"},
      // Older parsers keep the svg open after "</p>" and would read markup in the textarea: the
      // svg gets its own end tag first, and the "</p>", which then closes nothing, goes.
      {"<svg></p><textarea><title><img src=x onerror=alert(1)></textarea></svg>",
       "<svg></svg><textarea>&lt;title>&lt;img src=x onerror=alert(1)></textarea>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

TEST_F(IngestTest, AttributeValuesHoldNoMarkupAndNoClobberingNames) {
  const std::pair<const char*, const char*> cases[] = {
      // "<" and ">" are written as references, wherever the value stood.
      {"<p title=\"</style><img src=x>\">x</p>",
       "<p title=\"&lt;/style&gt;&lt;img src=x&gt;\">x</p>"},
      {"<p title='a>b' class=c>x</p>", "<p title=\"a&gt;b\" class=c>x</p>"},
      {"<p title=a&lt;b>x</p>", "<p title=a&lt;b>x</p>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

// Ids and names that would replace what scripts read go; what authors link to stays.
TEST_F(IngestTest, ClobberingIsCheckedWhereItCanHappen) {
  // Common section ids that name properties of window, document or forms: named access on window
  // never hides a real property, and only a few elements are named on document.
  for (const char* id : {"method", "history", "title", "links", "images", "origin", "target",
                         "length", "navigator", "elements", "fonts", "evaluate", "open", "style"}) {
    const std::string anchor = std::string("<a class=\"vorb-anchor\" href=\"#") + id +
                               "\" aria-label=\"Link to this section\" lang=\"en\"></a>";
    const std::string section = std::string("<section id=\"") + id + "\"><h2>T</h2></section>";
    EXPECT_EQ(clean(section),
              std::string("<section id=\"") + id + "\"><h2>T" + anchor + "</h2></section>");
    const std::string heading = std::string("<h3 id=\"") + id + "\">T</h3>";
    EXPECT_EQ(clean(heading), std::string("<h3 id=\"") + id + "\">T" + anchor + "</h3>");
    EXPECT_EQ(clean(std::string("<p><a href=\"#") + id + "\">see</a></p>"),
              std::string("<p><a href=\"#") + id + "\">see</a></p>");
  }
  const std::pair<const char*, const char*> cases[] = {
      // `name` and `id` on the elements document names, against document's properties.
      {"<img name=cookie alt=\"\"><img name=__proto__ alt=\"\"><img id=\"getElementById\" alt>",
       "<img alt=\"\" loading=\"lazy\" decoding=\"async\"><img alt=\"\" loading=\"lazy\" "
       "decoding=\"async\"><img alt loading=\"lazy\" decoding=\"async\">"},
      {"<img name=\"images\" alt><img name=\"Cookie\" alt>",
       "<img alt loading=\"lazy\" decoding=\"async\"><img name=\"Cookie\" alt loading=\"lazy\" "
       "decoding=\"async\">"},
      {"<form id=x><input name=attributes></form>", "<input name=attributes>"},
      // A `name` anywhere else names nothing on document or window: anchors, image maps and form
      // fields keep theirs, whatever they read.
      {"<a name=\"title\">t</a><a name=prototype>y</a><p name=constructor>x</p>",
       "<a name=\"title\">t</a><a name=prototype>y</a><p name=constructor>x</p>"},
      {"<map name=\"open\"><area href=\"#a\" alt=a></map><img usemap=\"#open\" alt=m>",
       "<map name=\"open\"><area href=\"#a\" alt=a></map><img usemap=\"#open\" alt=m "
       "loading=\"lazy\" decoding=\"async\">"},
      {"<input name=\"location\"><input name=vorb><a name=vorb>v</a>",
       "<input name=\"location\"><input name=vorb><a name=vorb>v</a>"},
      // An anchor's name is a fragment target, as an id is: the site's fragments are the site's.
      {"<a name=vorb-toc-closed>v</a><a name=\"main\">m</a><a name=\"vorb-caption-1\">c</a>",
       "<a>v</a><a>m</a><a>c</a>"},
      // The site's own global on any element, by id, and by name where window names by name.
      {"<a id=vorb>x</a><img name=vorb alt>",
       "<a>x</a><img alt loading=\"lazy\" decoding=\"async\">"},
      // The ids of the site's own elements, on any element; a section's heading gets no anchor to
      // the id the section lost.
      {"<h2 id=\"vorb-toc\">T</h2><p id=\"vorb-toc-closed\">c</p><span id=main>m</span>",
       "<h2>T</h2><p>c</p><span>m</span>"},
      {"<section id=\"main\"><h2>Main</h2></section>", "<section><h2>Main</h2></section>"},
      // The page record's id, however the page spelled it: a heading "Vorb page" gets it too.
      {"<section id=\"vorb-page\"><h2>Vorb page</h2></section><div id=vorb&#45;page>d</div>",
       "<section><h2>Vorb page</h2></section><div>d</div>"},
      // Every other id stays: the build's tooltips, authors' headings, however they begin.
      {"<span class=\"vorb-tip\" role=\"tooltip\" id=\"vorb-term-1\">t</span>"
       "<span id=\"vorb-cite-2\">c</span>",
       "<span class=\"vorb-tip\" role=\"tooltip\" id=\"vorb-term-1\">t</span>"
       "<span id=\"vorb-cite-2\">c</span>"},
      {"<section id=\"vorb-install\"><h2>Vorb install</h2></section>",
       "<section id=\"vorb-install\"><h2>Vorb install<a class=\"vorb-anchor\" "
       "href=\"#vorb-install\" aria-label=\"Link to this section\" "
       "lang=\"en\"></a></h2></section>"},
      {"<p id=cookie>x</p><p id=\"vorbs\">z</p><p id=\"Main\">y</p><p id=\"vorb-toc-2\">w</p>",
       "<p id=cookie>x</p><p id=\"vorbs\">z</p><p id=\"Main\">y</p><p id=\"vorb-toc-2\">w</p>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

// `ping` would send a POST, with the reader's cookies, to every address it lists when a link is
// followed, the site's own routes included; it goes from every element, in HTML and in SVG.
TEST_F(IngestTest, PingGoesFromEveryElement) {
  const std::pair<const char*, const char*> cases[] = {
      {"<a href=\"b.qmd\" ping=\"/_vorb/theme\">b</a>", "<a href=\"/notes/b\">b</a>"},
      {"<map><area href=\"#x\" alt=x PING=\"https://x.example/\"></map>",
       "<map><area href=\"#x\" alt=x></map>"},
      {"<svg><a href=\"#x\" ping=\"https://x.example/\"><text>t</text></a></svg>",
       "<svg><a href=\"#x\"><text>t</text></a></svg>"},
      {"<p ping=x>p</p>", "<p>p</p>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

// The doors that are not script: attributes the browser moves onto the site's own document,
// paths that leave the site, pages opened with a handle on this one, embeds that set cookies,
// islands mounted with unchecked props.
TEST_F(IngestTest, ClosesSideDoors) {
  const std::pair<const char*, const char*> cases[] = {
      {"<body inert hidden style=\"display:none\"><p>x</p>", "<body><p>x</p>"},
      {"<html hidden><head inert></head><p>x</p>", "<html><head><p>x</p>"},
      {"<p>x</p><html inert lang=de><body class=a>", "<p>x</p><html><body>"},
      // A backslash is read as "/": "/\\host" is another origin, kept as written like any outside
      // link; "..\\intro.qmd" is the page "../intro.qmd".
      {"<a href=\"/\\127.0.0.1:8999/b\">o</a><a href=\"\\\\host/c\">p</a>",
       "<a href=\"/\\127.0.0.1:8999/b\">o</a><a href=\"\\\\host/c\">p</a>"},
      {"<a href=\"..\\intro.qmd\">i</a>", "<a href=\"/intro\">i</a>"},
      {"<map><area href=\"https://x.example/\" target=\"_blank\" rel=\"opener\"></map>",
       "<map><area href=\"https://x.example/\" target=\"_blank\" rel=\"noopener "
       "noreferrer\"></map>"},
      {"<iframe src=\"https://WWW.YOUTUBE.COM/embed/x\"></iframe>",
       "<iframe src=\"https://www.youtube-nocookie.com/embed/x\" sandbox=\"allow-scripts "
       "allow-same-origin allow-presentation\" loading=\"lazy\"></iframe>"},
      {"<iframe src=\"https://Youtube.Com/embed/x?list=https://www.YouTube.com/embed/y\"></iframe>",
       "<iframe src=\"https://www.youtube-nocookie.com/embed/x?list=https://"
       "www.youtube-nocookie.com/embed/y\" sandbox=\"allow-scripts allow-same-origin "
       "allow-presentation\" loading=\"lazy\"></iframe>"},
      // Only the pass marks the props it checked; a mark written by the page goes.
      {"<div data-vorb-island=datatable><script type=\"application/json\" data-vorb-props>{\"a\":1}"
       "</script></div>",
       "<div data-vorb-island=datatable><script "
       "type=\"application/json\">{\"a\":1}</script></div>"},
      // An SVG's title and description are its accessible name and description.
      {"<svg role=\"img\" aria-labelledby=\"t\"><title id=\"t\">Growth &amp; decay</title>"
       "<desc>Two curves</desc></svg>",
       "<svg role=\"img\" aria-labelledby=\"t\"><title id=\"t\">Growth &amp; decay</title>"
       "<desc>Two curves</desc></svg>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

// Nothing of a page can be laid out or found as the site's chrome, open something above it, or
// take the focus at load; its SVG paints load nothing from outside the page.
TEST_F(IngestTest, ThePageCannotTakeTheChromesPlace) {
  const std::pair<const char*, const char*> cases[] = {
      // The chrome's classes go, the page's own stay; a class holding only chrome goes whole.
      {"<dialog open class=\"vorb-skip\" style=\"top:0;left:0;width:100vw;height:100vh\">x"
       "</dialog>",
       "<dialog open style=\"top:0; left:0; width:100vw; height:100vh\">x</dialog>"},
      {"<span class=\" note  vorb-nav-button&#x20;vorb-nobreak\" aria-expanded=\"true\">m</span>"
       "<input type=\"checkbox\" class=\"vorb-drawer-toggle\" checked>",
       "<span class=\"note vorb-nobreak\" aria-expanded=\"true\">m</span>"
       "<input type=\"checkbox\" checked>"},
      {"<svg><g class=\"vorb-sidebar\"></g></svg><p class=\"Vorb-Skip vorb-skipped x\">p</p>",
       "<svg><g></g></svg><p class=\"x\">p</p>"},
      // The build's own elements keep the build's look: no style of the page's stays on them.
      {"<span class=\"vorb-tip-host\" style=\"color:red\"><span class=\"vorb-tip\" "
       "style=\"top:0;bottom:0;max-height:none\">Sign in</span></span>"
       "<p class=\"note\" style=\"color:red\">p</p>",
       "<span class=\"vorb-tip-host\"><span class=\"vorb-tip\">Sign in</span></span>"
       "<p class=\"note\" style=\"color:red\">p</p>"},
      // Nothing opens in the top layer, by load, click or hover, and nothing takes the focus.
      {"<div popover=\"manual\" id=\"p\">x</div><button POPOVERTARGET=\"p\" "
       "popovertargetaction=\"show\">o</button><button commandfor=\"p\" "
       "command=\"show-modal\">c</button><a href=\"#p\" interestfor=\"p\">i</a><input autofocus>"
       "<dialog id=\"d\" popover open>d</dialog>",
       "<div id=\"p\">x</div><button>o</button><button>c</button><a href=\"#p\">i</a><input>"
       "<dialog id=\"d\" open>d</dialog>"},
      // A paint, mask, filter, marker or cursor points only into the page.
      {"<svg><rect fill=\"url(https://x.example/a)\" stroke=\"url(#g)\" "
       "mask=\"url( 'https://x.example/m' )\" cursor=\"url(c.cur), auto\" "
       "filter=\"url(&quot;#f&quot;)\" clip-path=\"u\\rl(x)\" marker-end=\"URL(&#35;m)\" "
       "marker-start=\"url(&#xA0;#m)\"/></svg>",
       "<svg><rect stroke=\"url(#g)\" filter=\"url(&quot;#f&quot;)\" marker-end=\"URL(&#35;m)\" "
       "/></svg>"},
      {"<svg><circle fill=\"red\" stroke=\"image-set('a.png' 1x)\"/></svg>"
       "<div fill=\"url(x)\">h</div>",
       "<svg><circle fill=\"red\" /></svg><div fill=\"url(x)\">h</div>"},
      // The captions' numbered ids are this pass's: a page's goes, the caption gets its own.
      {"<p id=\"vorb-caption-1\">a</p><table><caption>c</caption></table>",
       "<p>a</p><div class=\"vorb-scroll\" tabindex=\"0\" role=\"group\" "
       "aria-labelledby=\"vorb-caption-1\"><table><caption id=\"vorb-caption-1\">c</caption>"
       "</table></div>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

// A page cannot move the site's elements around it: the output is balanced in the article's body,
// whatever end tags the page writes or leaves out.
// A link or label that names one of the site's elements (the drawers, their checkboxes) would
// open or hold a drawer: the fragment goes, with a warning; a page's own places stay.
TEST_F(IngestTest, LinksAndLabelsCannotNameTheSitesElements) {
  struct Case {
    const char* in;
    const char* out;
    std::vector<std::string> warnings;
  };
  const std::string link = "removed a link to `#vorb-toc`, an element of the site around the page";
  const Case cases[] = {
      {"<a href=\"#vorb-toc\">c</a>", "<a>c</a>", {link}},
      {"<a href=\" #vorb-%74oc\t\">c</a><a href=\"#vorb-&#x0A;toc\">d</a>",
       "<a>c</a><a>d</a>",
       {link, link}},
      {"<a href=\"a.html#vorb-toc\">c</a>", "<a href=\"/notes/a\">c</a>", {link}},
      {"<a href=\"/intro#vorb-toc-closed\">c</a>",
       "<a href=\"/intro\">c</a>",
       {"removed a link to `#vorb-toc-closed`, an element of the site around the page"}},
      {"<svg><a href=\"#main\"><use href=\"#vorb-toc\"/></a></svg>",
       "<svg><a><use /></a></svg>",
       {"removed a link to `#main`, an element of the site around the page", link}},
      {"<label for=\"vorb-nav-toggle\">p</label><label for=\"x\">q</label>",
       "<label>p</label><label for=\"x\">q</label>",
       {"removed `for` naming `vorb-nav-toggle`, an element of the site around the page"}},
      {"<div aria-controls=\"a vorb-toc\" aria-labelledby=\"x y\">d</div>",
       "<div aria-labelledby=\"x y\">d</div>",
       {"removed `aria-controls` naming `vorb-toc`, an element of the site around the page"}},
      // Elsewhere the fragment is the other site's; the page's own places stay.
      {"<a href=\"https://example.org/#vorb-toc\">e</a><a href=\"#vorb-tocs\">f</a>"
       "<a href=\"#sec\">g</a>",
       "<a href=\"https://example.org/#vorb-toc\">e</a><a href=\"#vorb-tocs\">f</a>"
       "<a href=\"#sec\">g</a>",
       {}},
  };
  for (const Case& c : cases) {
    const IngestOutput out = run(c.in);
    EXPECT_EQ(out.html, c.out) << c.in;
    EXPECT_EQ(messages(out), c.warnings) << c.in;
  }
}

TEST_F(IngestTest, OutputIsBalancedInTheArticleBody) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p>a</p></div></article></main><div class=\"vorb-mobile-bar\"><a class=\"vorb-toc-button\" "
       "href=\"#x\">C</a>",
       "<p>a</p><div><a href=\"#x\">C</a></div>"},
      {"<p>x</p><table><tr><td style=\"display:none\">hidden",
       "<p>x</p><div class=\"vorb-scroll\" tabindex=\"0\" role=\"group\" "
       "aria-labelledby=\"vorb-caption-1\"><table><tr><td style=\"display:none\">hidden</td>"
       "</tr></tbody></table><span id=\"vorb-caption-1\" lang=\"en\" hidden>Table</span></div>"},
      {"<marquee>m", "<marquee>m</marquee>"},
      {"<select><option>a", "<select><option>a</option></select>"},
      // In a select only options, their groups and rules keep their tags: browsers build other
      // content there in different ways, or not at all.
      {"<dd><select><nobr>n<option><b>o</b><table><tr><td>t</select></dd>",
       "<dd><select>n<option>ot</select></dd>"},
      {"<table><caption>c",
       "<div class=\"vorb-scroll\" tabindex=\"0\" role=\"group\" "
       "aria-labelledby=\"vorb-caption-1\"><table><caption "
       "id=\"vorb-caption-1\">c</caption></table></div>"},
      {"<p>a<template><p>t", "<p>a</p>"},
      {"<span>a</span></span></p></div>b</body></html>", "<span>a</span>b"},
      {"<p><a href=\"#x\">a</p>b", "<p><a href=\"#x\">a</p>b</a>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(run(in).html, out) << in;
}

// A "<" of the text that markup followed in the page is read as a character only because of that
// markup: where the pass removes the markup, the "<" is written as a reference, so that it cannot
// start a tag with what comes after.
TEST_F(IngestTest, RemovedMarkupJoinsNothingIntoATag) {
  const std::pair<const char*, const char*> cases[] = {
      {"x<<!-- c -->img src=x onerror=alert(1)>", "x&lt;img src=x onerror=alert(1)>"},
      {"x<</span>/div>y", "x&lt;/div>y"},
      {"a<<form>img src=x onerror=alert(1)>", "a&lt;img src=x onerror=alert(1)>"},
      {"<svg><<![CDATA[img src=x onerror=alert(1)>]]></svg>",
       "<svg>&lt;img src=x onerror=alert(1)&gt;</svg>"},
      // Markup that stays keeps the "<" as written.
      {"a << b<<b>c</b>", "a << b<<b>c</b>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(run(in).html, out) << in;
}

TEST_F(IngestTest, BackgroundIsAFile) {
  const IngestOutput out =
      run("<table background=\"javascript:alert(1)\"><tr><td "
          "background=\"fig.png\">x</td></tr></table>");
  EXPECT_EQ(out.html,
            "<div class=\"vorb-scroll\" tabindex=\"0\" role=\"group\" "
            "aria-labelledby=\"vorb-caption-1\"><table><tr><td background=\"/notes/fig.png?"
            "v=99999999\">x</td></tr></table><span id=\"vorb-caption-1\" lang=\"en\" "
            "hidden>Table</span></div>");
  EXPECT_EQ(messages(out), Texts{"removed unsafe URL `javascript:alert(1)`"});
}

TEST_F(IngestTest, WrapsTablesInNamedFocusableScrollers) {
  const auto open = [](int n) {
    return "<div class=\"vorb-scroll\" tabindex=\"0\" role=\"group\" "
           "aria-labelledby=\"vorb-caption-" +
           std::to_string(n) + "\">";
  };
  const auto table = [](int n) {
    return "<span id=\"vorb-caption-" + std::to_string(n) +
           "\" lang=\"en\" hidden>Table</span></div>";
  };
  const std::pair<std::string, std::string> cases[] = {
      // Without a caption the box is named "Table"; nested tables get boxes of their own.
      {"<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table><table></table>",
       open(1) + "<table><tr><td>" + open(2) + "<table><tr><td>x</td></tr></table>" + table(2) +
           "</td></tr></table>" + table(1) + open(3) + "<table></table>" + table(3)},
      // A caption names its own table's box, the inner table's caption the inner box; only the
      // first caption counts.
      {"<table><caption>Outer</caption><tr><td><table><caption>Inner</caption><caption>2</caption>"
       "</table></td></tr></table>",
       open(1) + "<table><caption id=\"vorb-caption-1\">Outer</caption><tr><td>" + open(2) +
           "<table><caption id=\"vorb-caption-2\">Inner</caption><caption>2</caption></table>"
           "</div></td></tr></table></div>"},
      // A caption keeps an id of its own; the box is then named "Table".
      {"<table><caption id=\"own\">C</caption></table>",
       open(1) + "<table><caption id=\"own\">C</caption></table>" + table(1)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

// A box the build names is named by a hidden English word, numbered with the page's other such
// names (tables' captions), so that a page in another language still reads it as English.
TEST_F(IngestTest, WrapsDisplayMathInAFocusableScroller) {
  const auto open = [](int n) {
    const std::string id = "vorb-caption-" + std::to_string(n);
    return "<span class=\"vorb-math-scroll\" tabindex=\"0\" role=\"group\" aria-labelledby=\"" +
           id + "\"><span id=\"" + id + "\" lang=\"en\" hidden>Equation</span>";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"<p><span class=\"vorb-display-math\"><math display=\"block\"><mi>x</mi></math></span></p>",
       "<p><span class=\"vorb-display-math\">" + open(1) +
           "<math display=\"block\"><mi>x</mi></math></span></span></p>"},
      // Numbered in document order with the tables.
      {"<table><caption>T</caption></table><math display=\"block\"><mi>x</mi></math>",
       "<div class=\"vorb-scroll\" tabindex=\"0\" role=\"group\" "
       "aria-labelledby=\"vorb-caption-1\">"
       "<table><caption id=\"vorb-caption-1\">T</caption></table></div>" +
           open(2) + "<math display=\"block\"><mi>x</mi></math></span>"},
      // Inline maths stays as it is, kept with its punctuation; a formula closed with "/>" is
      // still wrapped whole.
      {"<math><mi>y</mi></math>", "<math><mi>y</mi></math>"},
      {"<span class=\"vorb-nobreak\">(<math><mi>y</mi></math>),</span>",
       "<span class=\"vorb-nobreak\">(<math><mi>y</mi></math>),</span>"},
      {"<math display=\"block\"/><p>z</p>", open(1) + "<math display=\"block\"/></span><p>z</p>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

TEST_F(IngestTest, CodeBlocksAreNamedFocusableScrollers) {
  const std::pair<const char*, const char*> cases[] = {
      {"<pre><code>x = 1</code></pre>",
       "<span id=\"vorb-caption-1\" lang=\"en\" hidden>Code</span><pre tabindex=\"0\" "
       "role=\"group\" aria-labelledby=\"vorb-caption-1\"><code>x = 1</code></pre>"},
      {"<div class=\"sourceCode\"><pre class=\"sourceCode py\"><code>y</code></pre></div>"
       "<pre>z</pre>",
       "<div class=\"sourceCode\"><span id=\"vorb-caption-1\" lang=\"en\" hidden>Code</span>"
       "<pre class=\"sourceCode py\" tabindex=\"0\" role=\"group\" "
       "aria-labelledby=\"vorb-caption-1\"><code>y</code></pre></div><span id=\"vorb-caption-2\" "
       "lang=\"en\" hidden>Code</span><pre tabindex=\"0\" role=\"group\" "
       "aria-labelledby=\"vorb-caption-2\">z</pre>"},
      // An author's own stop, role or name stays, and then the pass adds no name of its own.
      {"<pre tabindex=\"-1\" aria-label=\"Log\">z</pre>",
       "<pre tabindex=\"-1\" aria-label=\"Log\">z</pre>"},
      {"<pre role=\"img\">z</pre>", "<pre role=\"img\" tabindex=\"0\">z</pre>"},
      // A block inside a select is removed with its tags.
      {"<select><option><pre>z</pre></option></select>", "<select><option>z</option></select>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

TEST_F(IngestTest, HeadingAnchors) {
  const std::pair<const char*, const char*> cases[] = {
      {"<section id=\"intro\"><h2>Intro <em>now</em></h2><p>x</p></section>",
       "<section id=\"intro\"><h2>Intro <em>now</em><a class=\"vorb-anchor\" href=\"#intro\" "
       "aria-label=\"Link to this section\" lang=\"en\"></a></h2><p>x</p></section>"},
      {"<section id=\"s\"><h2 id=\"own\">A</h2><h3>B</h3></section>",
       "<section id=\"s\"><h2 id=\"own\">A<a class=\"vorb-anchor\" href=\"#own\" "
       "aria-label=\"Link to this section\" lang=\"en\"></a></h2><h3>B</h3></section>"},
      {"<h1>Alone</h1>", "<h1>Alone</h1>"},
      {"<h2 id='a\"b&amp;c'>Q</h2>",
       "<h2 id='a\"b&amp;c'>Q<a class=\"vorb-anchor\" href=\"#a&quot;b&amp;c\" "
       "aria-label=\"Link to this section\" lang=\"en\"></a></h2>"},
      // An empty id names no place to link to.
      {"<section id=\"\"><h4>E</h4></section>", "<section id=\"\"><h4>E</h4></section>"},
      {"<h4 id>E</h4>", "<h4 id>E</h4>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

TEST_F(IngestTest, IslandProps) {
  // A page's island, and the same island as the pass writes it: its checked props script marked.
  const auto island = [](std::string_view props, std::string_view mark = "") {
    return "<div class=\"vorb-island\"><script type=\"application/json\"" + std::string(mark) +
           ">" + std::string(props) + "</script></div>";
  };
  const auto checked = [&](std::string_view props) {
    return island(props, " data-vorb-props=\"\"");
  };
  const std::pair<std::string, std::string> cases[] = {
      {" {\"b\": 1, \"a\": [\"x\", {\"k\": \"fig.png\"}], \"b\": 2.5 } ",
       "{\"a\":[\"x\",{\"k\":\"fig.png\"}],\"b\":2.5}"},
      {"{\"data\": \"results/run.csv\", \"top\": \"#top\", \"abs\": \"/x.csv\"}",
       "{\"abs\":\"/x.csv\",\"data\":\"/notes/results/run.csv?v=cafebabe\",\"top\":\"#top\"}"},
      {"{\"t\": \"<\\/script><script>&\"}",
       "{\"t\":\"\\u003c/script\\u003e\\u003cscript\\u003e\\u0026\"}"},
      {"{\"u\": \"https://x.example/a.csv\", \"n\": null, \"e\": \"\u00e9\"}",
       "{\"e\":\"\u00e9\",\"n\":null,\"u\":\"https://x.example/a.csv\"}"},
  };
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(clean(island(in)), checked(expected)) << in;
  }
  EXPECT_EQ(run(island("{\"data\": \"results/run.csv\"}")).assets,
            (std::set<std::string, std::less<>>{"notes/results/run.csv"}));

  // Props nested deeper than 128 levels are refused like any other text that is not an object.
  auto nested = [](int levels) {
    return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(run(island(nested(128))).html, checked(nested(128)));
  for (const std::string& bad :
       {std::string("[1]"), std::string("  "), std::string("{\"a\": 1,}"), std::string("\"s\""),
        std::string("null"), nested(129), nested(100000)}) {
    const IngestOutput out = run(island(bad));
    EXPECT_EQ(out.html, checked("{}")) << bad.substr(0, 20);
    EXPECT_EQ(messages(out), Texts{"island props are not a JSON object; replaced with {}"})
        << bad.substr(0, 20);
  }

  const IngestOutput out = run(
      island("{\"data\": \"results/gone.csv\", \"big\": \"RESULTS.CSV\", \"x\": \"notes.txt\"}"));
  EXPECT_EQ(messages(out),
            (Texts{"island attribute `big` names `RESULTS.CSV`, which isn't in the build; list it "
                   "under `resources` in _quarto.yml so Quarto copies it",
                   "island attribute `data` names `results/gone.csv`, which isn't in the build; "
                   "list it under `resources` in _quarto.yml so Quarto copies it"}));
}

TEST_F(IngestTest, WarningsFollowTheDocumentThenTheHandlers) {
  const IngestOutput out =
      run("<img src=\"x.png\"><script src=\"y.js\"></script><object data=\"z\"></object>");
  EXPECT_EQ(messages(out),
            (Texts{"broken file `x.png`: not in the build", "image `x.png` has no alt text",
                   "removed a <script> element", "broken link target `y.js`: not in the build",
                   "removed a <object> element", "broken link target `z`: not in the build"}));
}

TEST_F(IngestTest, SetsAreSortedWithoutRepeats) {
  const IngestOutput out =
      run("<a href=\"b.qmd\">1</a><a href=\"../intro\">2</a><a href=\"b.html\">3</a>"
          "<img alt src=\"nosize.png\"><img alt src=\"fig.png\"><img alt src=\"nosize.png#x\">");
  EXPECT_EQ(out.links, (std::set<std::string, std::less<>>{"intro", "notes/b"}));
  EXPECT_EQ(out.assets, (std::set<std::string, std::less<>>{"notes/fig.png", "notes/nosize.png"}));
}

TEST_F(IngestTest, RefusedMarkupIsAnErrorWithoutPartialResult) {
  try {
    run("<p>a</p><select><xmp>x</xmp></select><script>x</script>");
    FAIL() << "no IngestError";
  } catch (const IngestError& e) {
    EXPECT_TRUE(e.display().starts_with("could not post-process page: ")) << e.display();
    EXPECT_EQ(e.display(), "could not post-process page: " + e.detail());
    EXPECT_NE(e.detail().find("<xmp>"), std::string::npos) << e.detail();
  }
}

TEST_F(IngestTest, PagesEndingInsideUnfinishedMarkupAreRefused) {
  // Embedded in a view, the view's markup after the page would complete these.
  for (const char* page :
       {"<a href=\"#\" title=\"", "<p>x</p><textarea>", "<xmp>a", "<plaintext>", "<svg><![CDATA[ x",
        "<div class=\"vorb-island\"><script type=\"application/json\">{}"}) {
    EXPECT_THROW(run(page), IngestError) << page;
  }
}

TEST_F(IngestTest, UnfinishedMarkupThatThePassClosesOrRemovesIsKept) {
  const std::pair<const char*, const char*> cases[] = {
      // A tag cut off at the end is completed by the check and sanitised like any other.
      {"<p>x</p><img alt=\"\" src=x onerror=alert(1)//",
       "<p>x</p><img alt=\"\" src=\"/notes/x\" loading=\"lazy\" decoding=\"async\">"},
      // Removed elements take their unfinished text with them; comments go anyway.
      {"<p>x</p><style>p{}", "<p>x</p>"},
      {"<b><iframe>x", "<b></b>"},
      {"<p>x</p><!-- open comment", "<p>x</p>"},
      {"<p>x</p><?pi", "<p>x</p>"},
      {"<div><p>open", "<div><p>open</p></div>"},
      // A "<" that the end check's comment followed is written as a reference once the comment
      // goes, so that it cannot start a tag with what a view writes after the page.
      {"<p>x</p><", "<p>x</p>&lt;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(run(in).html, out) << in;
  EXPECT_EQ(run("<p>a</p><!--vorb-ingest-end-00000000-->").html, "<p>a</p>");
}

TEST(IngestError, DisplaysWithItsContext) {
  const IngestError error("bad \"markup\"");
  EXPECT_EQ(error.display(), "could not post-process page: bad \"markup\"");
  EXPECT_EQ(error.detail(), "bad \"markup\"");
  EXPECT_EQ(error.debug(), "IngestError(\"bad \\\"markup\\\"\")");
}

}  // namespace
}  // namespace vorb::postproc
