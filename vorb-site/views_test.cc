// Golden documents of the page views, and the rules of the chrome, sidebar and article view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "vorb-postproc/reserved.h"
#include "vorb-site/site.h"

namespace vorb::site {
namespace {

// The golden files live in the source tree, so the build has to define VORB_SOURCE_DIR. Rewrites
// are written there as well.
const std::filesystem::path kGolden =
    std::filesystem::path(VORB_SOURCE_DIR) / "vorb-site" / "testdata" / "golden";

// A site context with fixed addresses, so that the documents do not change with the theme.
SiteContext fixed_site(bool preview, std::optional<std::string> reload) {
  // Every address carries a made-up eight-digit hash, and the version and names are fixed, so only
  // the views' own output decides the documents.
  SiteContext site;
  site.site_name = "Vorb Hub";
  site.home_url = "/";
  site.version = "0.1.1";
  site.stylesheet_url = "/_vorb/theme/vorb.0123abcd.css";
  site.icon_svg_url = "/_vorb/theme/favicon.11111111.svg";
  site.icon_ico_url = "/_vorb/theme/favicon.22222222.ico";
  site.touch_icon_url = "/_vorb/theme/apple-touch-icon.33333333.png";
  site.font_preload_urls = {"/_vorb/theme/fonts/roboto-latin-wght-normal.woff2?v=44444444",
                            "/_vorb/theme/fonts/roboto-slab-latin-600-normal.woff2?v=55555555"};
  site.island_loader_url = "/_vorb/theme/islands/loader.Czw4NhZy.js";
  site.page_script_url = "/_vorb/theme/page.77777777.js";
  site.reload_script_url = std::move(reload);
  // As in build_site_context, the preview has no search address, so documents from this context
  // have the same shape as real ones.
  if (!preview) site.search_script_url = "/_vorb/theme/search.66666666.js";
  site.preview = preview;
  return site;
}

// The file name is the path plus ".html", with the empty root path giving "index.html". The title
// may be absent, and the article view then shows the path in its place.
core::PageEntry page(std::string path, std::optional<std::string> title) {
  core::PageEntry p;
  p.path = std::move(path);
  p.file = (p.path.empty() ? "index" : p.path) + ".html";
  p.info.title = std::move(title);
  return p;
}

// The fixture project "Notes": a root page, a methods branch and a results page, with links
// between them, a page of its own tier and resources.
core::Manifest notes_manifest() {
  core::Manifest m;
  m.project = "notes";
  m.title = "Notes & Drafts";
  m.description = "Working notes on sampling.";
  m.access.tier = core::Tier::Public;
  m.resources.repo = "vorb-research/notes";
  m.resources.mlflow_experiments = {"exp-a", "exp-b*"};
  m.resources.packages = {"alpha", "beta"};
  // Navigation holds the root, a Methods page with two children, and a Results group with no page
  // of its own. Results' first child has no page either, so the sidebar drops it.
  m.nav = {
      {"Notes & Drafts", "", {}},
      {"Methods",
       "methods",
       {{"Sampling", "methods/sampling", {}}, {"Fitting", "methods/fit", {}}}},
      {"Results", std::nullopt, {{"Empty", std::nullopt, {}}, {"Tables", "results/tables", {}}}},
  };
  core::PageEntry root = page("", "Welcome");
  root.info.authors = {"Ada Lovelace"};
  root.links = {"methods"};
  core::PageEntry methods = page("methods", "Methods");
  methods.info.description = "How we sample.";
  methods.links = {"methods/sampling"};
  // The title carries angle brackets, the subtitle double quotes and the description an ampersand,
  // so the golden article shows how each is escaped.
  core::PageEntry sampling = page("methods/sampling", "Sampling <draft>");
  sampling.info.subtitle = "Drawing from \"hard\" distributions";
  sampling.info.description = "Importance & rejection sampling.";
  sampling.info.authors = {"Ada Lovelace", "Grace Hopper", "Émile Borel"};
  sampling.info.date = "2024-05-01";
  sampling.info.tags = {"monte carlo", "notes"};
  // Internal against the project's public tier, which the access note calls narrower access.
  sampling.info.access.tier = core::Tier::Internal;
  // The contents list keeps only setup, proposal and notes; the sections at levels 1 and 5 are
  // left out (see the ArticleView test).
  sampling.info.sections = {{"top", "Top", 1, std::nullopt},
                            {"setup", "Setup", 2, "1"},
                            {"proposal", "Choosing a proposal", 3, "1.1"},
                            {"deep", "Deep", 5, std::nullopt},
                            {"notes", "Notes", 2, std::nullopt}};
  // Naming an island makes the view report has_islands.
  sampling.info.islands = {"DataTable"};
  // Untitled, so neighbours and backlinks show its path.
  core::PageEntry fit = page("methods/fit", std::nullopt);
  fit.links = {"methods/sampling"};
  core::PageEntry tables = page("results/tables", "Tables");
  tables.info.description = "All the numbers.";
  tables.links = {"methods/sampling"};
  // Linked from no navigation entry. It therefore has no neighbours and sorts after the navigation
  // pages among backlinks, by path.
  core::PageEntry stray = page("B-stray", "Stray");
  stray.links = {"methods/sampling"};
  m.pages = {root, methods, sampling, fit, tables, stray};
  return m;
}

// Every page counts as visible.
const PageFilter kAll = [](std::string_view) { return true; };

// The section id "setup" is also one of the sampling page's sections.
const char* kBody =
    R"(<section id="setup" class="level2"><h2>Setup</h2><p>We draw <math><mi>n</mi></math> samples &amp; bin them.</p><table><tr><td>1</td></tr></table></section>)";

// The theme's scripts as their sources hold them: the search and install scripts and each part of
// the page script.
std::vector<std::filesystem::path> theme_scripts() {
  // Any script under page/ is included. directory_iterator's order is unspecified, but the callers
  // only gather into sets. It throws if the directory is missing.
  const std::filesystem::path scripts =
      std::filesystem::path(VORB_SOURCE_DIR) / "web/design/scripts";
  std::vector<std::filesystem::path> found = {scripts / "search.js", scripts / "install.js"};
  for (const auto& entry : std::filesystem::directory_iterator(scripts / "page")) {
    found.push_back(entry.path());
  }
  return found;
}

std::string read_file(const std::filesystem::path& path) {
  // Binary, so bytes are compared as stored. A file that cannot be opened yields an empty string,
  // so a missing golden file fails the comparison, and the script tests assert against it.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares `document` with the golden file; VORB_UPDATE_GOLDEN=1 rewrites the file instead.
void expect_golden(const std::string& name, const std::string& document) {
  const auto path = kGolden / name;
  // Any value counts, "0" included, since only the variable's presence is tested. The rewrite
  // compares nothing, so a run with it set proves nothing.
  if (std::getenv("VORB_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(kGolden);
    std::ofstream(path, std::ios::binary) << document;
    return;
  }
  EXPECT_EQ(document, read_file(path)) << name;
}

// Returns the text from the first from through the first to after it, both included. If from is
// absent the result is empty; if to is absent it runs to the end. For example, "x<a>y</a>z" with
// "<a" and "</a>" gives "<a>y</a>".
std::string between(const std::string& text, std::string_view from, std::string_view to) {
  const auto start = text.find(from);
  if (start == std::string::npos) return {};
  const auto end = text.find(to, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start + to.size());
}

TEST(Golden, NoticePages) {
  // The preview notice has a reload script and a link. The hub notice has an empty message and no
  // link, so the two files cover both shapes.
  const Notice notice{"Page not found", "No page <b>here</b>.", NoticeLink{"/p/notes/", "Back"}};
  expect_golden(
      "notice-preview.html",
      render_notice_page(fixed_site(true, "/_vorb/preview/reload.js"),
                         ChromeContext{"/p/notes/x", std::nullopt, ThemeChoice::System}, notice));
  expect_golden("notice-hub.html",
                render_notice_page(fixed_site(false, std::nullopt),
                                   ChromeContext{"/p/notes/x", std::nullopt, ThemeChoice::Dark},
                                   Notice{"Nothing built yet", "", std::nullopt}));
}

TEST(Golden, ArticlePage) {
  const core::Manifest m = notes_manifest();
  const core::PageEntry& sampling = m.pages[2];
  // The sampling page in the preview: its sections, internal access, backlinks, neighbours and an
  // island.
  const SidebarView sidebar = build_sidebar(m, "/p/notes/", sampling.path, kAll);
  const ArticleView article = build_article_view(m, "/p/notes/", sampling, kBody, kAll);
  expect_golden("article.html", render_article_page(fixed_site(true, "/_vorb/preview/reload.js"),
                                                    ChromeContext{"/p/notes/methods/sampling",
                                                                  std::nullopt, ThemeChoice::Light},
                                                    sidebar, article));
}

TEST(Golden, LandingPage) {
  const core::Manifest m = notes_manifest();
  const SidebarView sidebar = build_sidebar(m, "/p/notes/", "", kAll);
  ArticleView article = build_article_view(m, "/p/notes/", m.pages[0], "<p>Hello.</p>", kAll);
  // Set by hand because build_article_view gives the root page no access note when its tier
  // matches the project's.
  article.access = AccessNote{"Anyone can read this", "Public", "public"};
  expect_golden("landing.html",
                render_landing_page(fixed_site(true, std::nullopt),
                                    ChromeContext{"/p/notes/", std::nullopt, ThemeChoice::System},
                                    sidebar, article));
}

// Header variants: the site name holds '<' and '&' to show escaping, one path holds '&' and a
// space to show the sign-in return encoding, and console is shown only for an account whose
// is_admin is set.
TEST(Golden, HeaderInItsThemeVariants) {
  const ChromeAccount admin{"ada", "", true, false};
  const ChromeAccount user{"Émile", "https://example.org/a.png", false, true};
  struct Variant {
    const char* name;
    ChromeContext chrome;
    bool preview;
  };
  const Variant variants[] = {
      {"header-system-preview.html", {"/p/demo/", std::nullopt, ThemeChoice::System}, true},
      {"header-light-signed-out.html",
       {"/p/demo/R&D notes", std::nullopt, ThemeChoice::Light},
       false},
      {"header-dark-admin.html", {"/p/demo/", admin, ThemeChoice::Dark}, false},
      {"header-system-user.html", {"/p/demo/", user, ThemeChoice::System}, false},
  };
  for (const Variant& v : variants) {
    HtmlWriter w;
    const bool console = v.chrome.account && v.chrome.account->is_admin;
    write_site_header(w, "Vorb <Hub> & co", "/", "projects", console,
                      header_actions_slot(v.chrome, v.preview));
    expect_golden(v.name, w.str());
  }
}

// A small project "Notes" whose pages have no subtitle, meta, banner or backlinks.
core::Manifest plain_manifest() {
  // "outside" is a page with no navigation entry.
  core::Manifest m;
  m.project = "notes";
  m.title = "Notes";
  m.nav = {{"Notes", "", {}}, {"Methods", "methods", {}}, {"Results", "results", {}}};
  m.pages = {page("", "Welcome"), page("methods", "Methods"), page("results", "Results"),
             page("outside", "Outside")};
  return m;
}

// "<!>" marks a part the view left out. Each case pins the exact run of markers after the shared
// header.
TEST(ArticlePage, MarkersStandForAbsentParts) {
  const core::Manifest m = plain_manifest();
  const std::string header =
      R"(<header class="vorb-article-header"><p class="vorb-breadcrumbs"><a href="/p/notes/">Notes</a></p><h1 class="vorb-title">Methods</h1><!><!></header>)";
  struct Case {
    std::size_t page;
    const char* body;
    const char* after_header;  // banner, body, backlinks and pager up to the article's end
  };
  const Case cases[] = {
      {1, "",
       R"(<!><!><!><nav aria-label="Previous and next pages" class="vorb-pager"><a href="/p/notes/" rel="prev" class="vorb-pager-prev"><small>Previous</small>Welcome</a><a href="/p/notes/results" rel="next" class="vorb-pager-next"><small>Next</small>Results</a></nav></article>)"},
      {3, "<table><tr><td>a &amp; b</td></tr></table>",
       R"(<!><div class="vorb-article-body"><table><tr><td>a &amp; b</td></tr></table></div><!><!></article>)"},
  };
  const SiteContext site = fixed_site(true, std::nullopt);
  for (const Case& c : cases) {
    const core::PageEntry& entry = m.pages[c.page];
    ArticleView article = build_article_view(m, "/p/notes/", entry, c.body, kAll);
    // Forcing the title lets both cases share one header string and one title check.
    article.title = "Methods";
    const std::string doc =
        render_article_page(site, ChromeContext{"/", std::nullopt, ThemeChoice::System},
                            build_sidebar(m, "/p/notes/", entry.path, kAll), article);
    EXPECT_NE(doc.find(header + c.after_header), std::string::npos) << doc;
    // The document title joins the page, project and site names with a middle dot.
    EXPECT_NE(doc.find("<title>Methods \u00B7 Notes \u00B7 Vorb Hub</title><!><meta"),
              std::string::npos);
    // No search script in the preview, no island loader; the theme's page script.
    EXPECT_NE(
        doc.find(
            R"(apple-touch-icon.33333333.png"><!><!><!><script src="/_vorb/theme/page.77777777.js"></script></head>)"),
        std::string::npos);
  }

  // With the root entry removed, methods comes first in navigation, so the pager shows a marker
  // where the previous link would be.
  core::Manifest first = m;
  first.nav.erase(first.nav.begin());
  const std::string doc =
      render_article_page(site, ChromeContext{"/", std::nullopt, ThemeChoice::System},
                          build_sidebar(first, "/p/notes/", "methods", kAll),
                          build_article_view(first, "/p/notes/", first.pages[1], "<p>x</p>", kAll));
  EXPECT_NE(
      doc.find(
          R"(<nav aria-label="Previous and next pages" class="vorb-pager"><!><a href="/p/notes/results" rel="next" class="vorb-pager-next"><small>Next</small>Results</a></nav></article>)"),
      std::string::npos);
}

// The article carries the page's language and direction; the chrome keeps the site's, and the
// build's English words inside the article are marked English when the page is in another language.
TEST(ArticlePage, CarriesThePagesLanguage) {
  const core::Manifest m = plain_manifest();
  const SiteContext site = fixed_site(true, std::nullopt);
  struct Case {
    std::optional<std::string> lang, dir;
    const char* article;
    bool english;
  };
  // The cases: "ar" gets rtl without being given a direction; "ja" gets none; "he" keeps the ltr
  // it is given; "en-GB" counts as English, so nothing is marked; a direction alone is kept; and a
  // lang holding a quote is dropped entirely.
  const Case cases[] = {
      {"ar", std::nullopt, R"(<article lang="ar" dir="rtl" class="vorb-article">)", true},
      {"ja", std::nullopt, R"(<article lang="ja" class="vorb-article">)", true},
      {"he", "ltr", R"(<article lang="he" dir="ltr" class="vorb-article">)", true},
      {"en-GB", std::nullopt, R"(<article lang="en-GB" class="vorb-article">)", false},
      {std::nullopt, "rtl", R"(<article dir="rtl" class="vorb-article">)", false},
      {std::nullopt, std::nullopt, R"(<article class="vorb-article">)", false},
      {"a\"b", std::nullopt, R"(<article class="vorb-article">)", false},
  };
  for (const Case& c : cases) {
    core::Manifest page_m = m;
    page_m.pages[1].info.lang = c.lang;
    page_m.pages[1].info.dir = c.dir;
    // The outside page links to methods, giving it a backlinks block. A section and a tag make the
    // contents and the tag list appear.
    page_m.pages[3].links = {page_m.pages[1].path};
    page_m.pages[1].info.sections = {{"a", "A", 2, std::nullopt}};
    page_m.pages[1].info.tags = {"t"};
    const ArticleView article =
        build_article_view(page_m, "/p/notes/", page_m.pages[1], "<p>x</p>", kAll);
    const std::string doc = render_article_page(
        site, ChromeContext{"/", std::nullopt, ThemeChoice::System},
        build_sidebar(page_m, "/p/notes/", page_m.pages[1].path, kAll), article);
    const std::string what = c.lang.value_or("-") + " " + c.dir.value_or("-");
    // The root element keeps the site's language whatever the page's is.
    EXPECT_TRUE(doc.starts_with(R"(<!doctype html><html lang="en">)")) << what;
    EXPECT_NE(doc.find(c.article), std::string::npos) << what << doc;
    const std::string small = c.english ? R"(<small lang="en">)" : "<small>";
    EXPECT_NE(doc.find(small + "Previous</small>"), std::string::npos) << what;
    EXPECT_NE(doc.find(small + "Next</small>"), std::string::npos) << what;
    // The backlinks heading is marked English only when the page is in another language.
    EXPECT_EQ(doc.find(R"(<h2 id="vorb-backlinks-title" lang="en">)") != std::string::npos,
              c.english)
        << what;
    // The names of the pager and of the tags' list are English too; the pages' titles and the
    // tags inside them are the page's text again.
    const std::string back = c.english ? " lang=\"" + *c.lang + "\"" : "";
    const std::string marked = c.english ? R"( lang="en")" : "";
    EXPECT_NE(doc.find(R"(<nav aria-label="Previous and next pages")" + marked +
                       R"( class="vorb-pager">)"),
              std::string::npos)
        << what;
    EXPECT_NE(doc.find(R"(rel="next")" + back + R"( class="vorb-pager-next">)"), std::string::npos)
        << what;
    EXPECT_NE(doc.find(R"(<ul aria-label="Tags")" + marked + R"( class="vorb-tags"><li)" + back),
              std::string::npos)
        << what;
    // The headings in the contents' lists (the drawer's and the rail's) are the page's text.
    const std::string toc = "<h2>On this page</h2><ol" +
                            (article.lang ? " lang=\"" + *article.lang + "\"" : std::string()) +
                            "><li";
    size_t lists = 0;
    // Searching again from at + 1 counts every start of the text.
    for (size_t at = doc.find(toc); at != std::string::npos; at = doc.find(toc, at + 1)) ++lists;
    EXPECT_EQ(lists, 2u) << what;
  }
}

TEST(LandingPage, MarkersStandForAbsentParts) {
  core::Manifest m = plain_manifest();
  // With only the root entry in navigation there are no cards. The hand-set access note leaves the
  // meta block holding just the badge.
  m.nav = {{"Notes", "", {}}};
  ArticleView root = build_article_view(m, "/p/notes/", m.pages[0], "", kAll);
  root.access = AccessNote{"Anyone can read this", "Public", "public"};
  const SiteContext site = fixed_site(true, std::nullopt);
  const ChromeContext chrome{"/p/notes/", std::nullopt, ThemeChoice::System};
  std::string doc =
      render_landing_page(site, chrome, build_sidebar(m, "/p/notes/", "", kAll), root);
  EXPECT_NE(doc.find("<title>Notes \u00B7 Vorb Hub</title><!><meta name=\"color-scheme\""),
            std::string::npos);
  // No subtitle; a meta block holding only the badge; then no banner, body, cards, resources or
  // backlinks.
  EXPECT_NE(
      doc.find(
          R"(<header class="vorb-article-header"><h1 class="vorb-title">Notes</h1><!><div class="vorb-meta"><!><!><span title="Anyone can read this" class="vorb-badge vorb-badge--public">Public</span><!></div></header><!><!><!><!><!></article></main><aside aria-label="Page contents" class="vorb-rail"><!></aside>)"),
      std::string::npos)
      << doc;

  // One more entry, for a page without a description, gives one card, whose description slot is a
  // marker.
  m.nav.push_back({"Outside", "outside", {}});
  doc = render_landing_page(site, chrome, build_sidebar(m, "/p/notes/", "", kAll), root);
  EXPECT_NE(
      doc.find(
          R"(<ul class="vorb-cards"><li><a href="/p/notes/outside" class="vorb-card"><h3>Outside</h3><!></a></li><!></ul>)"),
      std::string::npos);
}

// An article or a root page preloads, after the site's fonts, the maths font files its formulas
// draw with, and only those; a page without formulas preloads only the site's.
TEST(Pages, PreloadTheMathsFontFilesTheirFormulasDraw) {
  const core::Manifest m = plain_manifest();
  SiteContext site = fixed_site(true, std::nullopt);
  // Three files of the maths font, each with one code point range. A formula's characters select
  // which of them a page preloads.
  site.theme.math_fonts = {{"STIX Two Math", "/t/main.woff2", {{0x20, 0x7E}}},
                           {"STIX Two Math", "/t/bold.woff2", {{0x1D400, 0x1D433}}},
                           {"STIX Two Math", "/t/script.woff2", {{0x1D49C, 0x1D503}}}};
  // Only the last site preload is looked for. The expected run starts there, so any maths preloads
  // have to follow it directly.
  const std::string site_fonts =
      R"(<link rel="preload" href="/_vorb/theme/fonts/roboto-slab-latin-600-normal.woff2?v=55555555" as="font" type="font/woff2" crossorigin="">)";
  const auto preload = [](std::string_view url) {
    return R"(<link rel="preload" href=")" + std::string(url) +
           R"(" as="font" type="font/woff2" crossorigin="">)";
  };
  const ChromeContext chrome{"/", std::nullopt, ThemeChoice::System};
  // Without formulas a marker follows the site's preloads at once. With the formula, the main and
  // bold files come before the marker and the script file is absent. The same expectation must
  // hold for the article and the landing page.
  const std::pair<const char*, std::string> cases[] = {
      {"<p>x</p>", site_fonts + "<!><link rel=\"stylesheet\""},
      {"<p><math><mi>\xF0\x9D\x90\x80</mi><mo>+</mo></math></p>",
       site_fonts + preload("/t/main.woff2") + preload("/t/bold.woff2") + "<!><link"},
  };
  for (const auto& [body, head] : cases) {
    const std::string article =
        render_article_page(site, chrome, build_sidebar(m, "/p/notes/", m.pages[1].path, kAll),
                            build_article_view(m, "/p/notes/", m.pages[1], body, kAll));
    EXPECT_NE(article.find(head), std::string::npos) << body;
    const std::string landing =
        render_landing_page(site, chrome, build_sidebar(m, "/p/notes/", "", kAll),
                            build_article_view(m, "/p/notes/", m.pages[0], body, kAll));
    EXPECT_NE(landing.find(head), std::string::npos) << body;
  }
}

TEST(Document, FrameSlotsFollowTheInputs) {
  const ChromeContext chrome{"/p/demo/", std::nullopt, ThemeChoice::System};
  PageFrame page;
  // The title and description hold characters that have to be escaped in text and in an attribute.
  page.title = "a < b > c";
  const std::string description = "say \"hi\"";
  page.description = description;
  SiteContext site = fixed_site(true, std::nullopt);
  // With no preloads, a marker takes their place right before the stylesheet link.
  site.font_preload_urls.clear();
  const std::string doc = render_document(site, chrome, page);
  EXPECT_EQ(doc.rfind("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">", 0), 0u);
  EXPECT_NE(doc.find("<title>a &lt; b &gt; c</title>"), std::string::npos);
  EXPECT_NE(doc.find(R"(<meta name="description" content="say &quot;hi&quot;">)"),
            std::string::npos);
  EXPECT_NE(doc.find(R"(<meta name="color-scheme" content="light dark"><!><link rel="stylesheet")"),
            std::string::npos);
  EXPECT_NE(doc.find("</footer><!></body></html>"), std::string::npos);
  // Rendering the same input twice gives the same bytes.
  EXPECT_EQ(doc, render_document(site, chrome, page));

  // A hub context with an administrator and the dark choice: html gets data-theme, color-scheme
  // narrows to dark, search loads as a module, and the install and console links appear.
  const std::string dark =
      render_document(fixed_site(false, std::nullopt),
                      {"/", ChromeAccount{"x", "", true, false}, ThemeChoice::Dark}, page);
  EXPECT_NE(dark.find(R"(<html lang="en" data-theme="dark">)"), std::string::npos);
  EXPECT_NE(dark.find(R"(<meta name="color-scheme" content="dark">)"), std::string::npos);
  EXPECT_NE(dark.find(R"(<script type="module" src="/_vorb/theme/search.66666666.js"></script>)"),
            std::string::npos);
  EXPECT_NE(dark.find(R"(href="/install")"), std::string::npos);
  EXPECT_NE(dark.find(R"(data-nav-item="console")"), std::string::npos);
}

TEST(SiteHeader, MarksTheCurrentSectionByExactKey) {
  // The section key must match exactly. A different case, a singular form, or "console" when the
  // console item is not shown marks nothing.
  const auto header = [](std::optional<std::string_view> section, bool console) {
    HtmlWriter w;
    write_site_header(w, "S", "/", section, console, nullptr);
    return w.take();
  };
  const auto current_count = [](const std::string& html) {
    std::size_t n = 0;
    for (auto at = html.find("aria-current"); at != std::string::npos;
         at = html.find("aria-current", at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(current_count(header(std::nullopt, true)), 0u);
  for (const char* unknown : {"Projects", "project", "console"}) {
    EXPECT_EQ(current_count(header(unknown, false)), 0u) << unknown;
  }
  const std::string search = header("search", false);
  EXPECT_EQ(current_count(search), 1u);
  // The search item takes aria-current, placed before its class attribute.
  EXPECT_NE(search.find(R"(data-vorb-search="" aria-current="page" class=)"), std::string::npos);
  EXPECT_NE(
      header("console", true)
          .find(
              R"(<a href="/console" data-nav-item="console" aria-current="page" target="_self">Console</a><!></nav>)"),
      std::string::npos);
  EXPECT_NE(header(std::nullopt, false)
                .find(R"(<a href="/chat" data-nav-item="chat" target="_self">Chat</a><!></nav>)"),
            std::string::npos);
}

TEST(HeaderActions, ThemeSwitchAndAccount) {
  // Runs the slot that header_actions_slot returns against a fresh writer.
  const auto actions = [](ChromeContext chrome, bool preview) {
    HtmlWriter w;
    header_actions_slot(chrome, preview)(w);
    return w.take();
  };
  const std::string system = actions({"/p/demo/", std::nullopt, ThemeChoice::System}, false);
  // The switch offers the next choice: light from system, system from dark.
  EXPECT_NE(
      system.find(
          R"~(value="light" title="Theme: system (switch to light)" aria-label="Colour theme: system. Switch to light.")~"),
      std::string::npos);
  // Signed out, the sign-in link carries the current path, fully percent-encoded, as its return
  // value.
  EXPECT_NE(
      system.find(
          R"(<a href="/auth/login?return=%2Fp%2Fdemo%2F" target="_self" class="vorb-button">Sign in</a>)"),
      std::string::npos);
  const std::string dark =
      actions({"/", ChromeAccount{"ada", "", false, false}, ThemeChoice::Dark}, true);
  EXPECT_NE(dark.find(R"~(value="system" title="Theme: dark (switch to system)")~"),
            std::string::npos);
  EXPECT_NE(dark.find(R"(stroke-linejoin="round"><path d="M21 12.8)"), std::string::npos);
  EXPECT_NE(dark.find(">Preview</span>"), std::string::npos);
  // In the preview an account is not shown; the Preview label takes its place.
  EXPECT_EQ(dark.find("vorb-account"), std::string::npos);
  // Only letters and digits are left as they are: '/' gives %2F, '-' %2D, '&' %26 and a space %20.
  EXPECT_EQ(encode_query_value("/p/demo/a-b"), "%2Fp%2Fdemo%2Fa%2Db");
  EXPECT_EQ(encode_query_value("/p/demo/R&D notes"), "%2Fp%2Fdemo%2FR%26D%20notes");
}

TEST(AccountMenu, ItemsFollowTheFlagsAndTheInitial) {
  // Writes only the menu of one account.
  const auto menu = [](ChromeAccount account) {
    HtmlWriter w;
    write_account_menu(w, account);
    return w.take();
  };
  const auto items = [](const std::string& html) {
    std::size_t n = 0;
    for (auto at = html.find("<a href="); at != std::string::npos;
         at = html.find("<a href=", at + 1)) {
      ++n;
    }
    return n;
  };
  const std::string plain = menu({"ada", "", false, false});
  // Four links when neither flag is set, six when both are. Profile comes before drafts, and
  // sessions before admin.
  EXPECT_EQ(items(plain), 4u);
  EXPECT_NE(plain.find(
                R"(<span aria-hidden="true" class="vorb-avatar-img vorb-avatar-initial">A</span>)"),
            std::string::npos);
  EXPECT_NE(plain.find("<small>Signed in</small>"), std::string::npos);
  // A first letter of more than one byte appears whole as the initial.
  const std::string both = menu({"Émile", "", true, true});
  EXPECT_EQ(items(both), 6u);
  EXPECT_LT(both.find("/console/profile"), both.find("/console/drafts"));
  EXPECT_LT(both.find("/console/sessions"), both.find("/admin"));
  EXPECT_NE(both.find("vorb-avatar-initial\">É</span>"), std::string::npos);
  // An empty name leaves the title and label ending in an empty name, and the initial becomes "?".
  const std::string unnamed = menu({"", "", false, false});
  EXPECT_NE(unnamed.find(R"(title="Signed in as " aria-label="Account menu for ")"),
            std::string::npos);
  EXPECT_NE(unnamed.find(">?</span>"), std::string::npos);
}

TEST(SiteFooter, ColumnsFollowPreviewAccountAndInstallPage) {
  const auto footer = [](std::optional<std::string_view> version,
                         std::optional<std::string_view> install,
                         std::optional<ChromeAccount> account, bool preview) {
    HtmlWriter w;
    write_site_footer(w, "A & B", version, install, account, "/p/demo/", preview);
    return w.take();
  };
  // The preview footer has no console links even for an account with both flags. Its version span
  // closes the footer.
  const std::string preview =
      footer("0.1.1", std::nullopt, ChromeAccount{"x", "", true, true}, true);
  EXPECT_NE(preview.find("</p></div><!></div>"), std::string::npos);
  EXPECT_EQ(preview.find("/console"), std::string::npos);
  EXPECT_NE(preview.find("<span>vorb 0.1.1</span></div></footer>"), std::string::npos);
  EXPECT_NE(preview.find("</svg>A &amp; B</a>"), std::string::npos);
  EXPECT_NE(preview.find("<span>A &amp; B \u00B7 "), std::string::npos);

  // Signed out with no version, the account column offers only sign-in with the return path, and
  // the version slot is a marker.
  const std::string signed_out = footer(std::nullopt, std::nullopt, std::nullopt, false);
  EXPECT_NE(
      signed_out.find(
          R"(<ul><li><a href="/auth/login?return=%2Fp%2Fdemo%2F" target="_self">Sign in with GitHub</a></li></ul>)"),
      std::string::npos);
  EXPECT_NE(signed_out.find(R"(Writing notes</a></li><!><li>)"), std::string::npos);
  EXPECT_NE(signed_out.find("</span><!></div></footer>"), std::string::npos);

  // An administrator sees the drafts and admin links, and the install link when an install page is
  // given.
  const std::string admin = footer("0.1.1", "/install", ChromeAccount{"x", "", true, false}, false);
  EXPECT_NE(admin.find(R"(Your projects</a></li><!><li><a href="/console/drafts")"),
            std::string::npos);
  EXPECT_NE(admin.find(R"(<a href="/admin" target="_self">Admin</a>)"), std::string::npos);
  EXPECT_NE(admin.find(R"(<a href="/install" target="_self">Install vorb</a>)"), std::string::npos);
}

TEST(Icons, ShapesAndUnknownNames) {
  const auto icon = [](std::string_view name) {
    HtmlWriter w;
    write_icon(w, name);
    return w.take();
  };
  const std::string frame =
      R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false" class="vorb-icon">)";
  // Unknown names, including a different case, a trailing space and the empty name, give an empty
  // frame.
  for (const char* unknown : {"Key", "key ", ""}) EXPECT_EQ(icon(unknown), frame + "</svg>");
  const std::string sign_out = icon("sign-out");
  EXPECT_EQ(sign_out.rfind(frame, 0), 0u);
  // The sign-out icon draws exactly one path.
  EXPECT_EQ(sign_out.find("<path", sign_out.find("<path") + 1), std::string::npos);
  const std::string overview = icon("overview");
  EXPECT_NE(overview.find("<rect"), std::string::npos);
  // From its first rect on, the overview icon draws no path.
  EXPECT_EQ(between(overview, "<rect", "</svg>").find("<path"), std::string::npos);
}

TEST(AccessBadge, LabelsAndClasses) {
  struct Case {
    const char* level;
    const char* label;
    const char* cls;
  };
  // Known levels get a capitalised label. Any other level, whatever its case and even empty, is
  // passed through as the label, while the class always adds the level to "vorb-badge--".
  const Case cases[] = {{"public", "Public", "vorb-badge vorb-badge--public"},
                        {"internal", "Internal", "vorb-badge vorb-badge--internal"},
                        {"private", "Private", "vorb-badge vorb-badge--private"},
                        {"Public", "Public", "vorb-badge vorb-badge--Public"},
                        {"", "", "vorb-badge vorb-badge--"}};
  for (const Case& c : cases) {
    const AccessBadgeView badge = access_badge_label(c.level, "t");
    EXPECT_EQ(badge.label, c.label) << c.level;
    EXPECT_EQ(badge.cls, c.cls) << c.level;
  }
  HtmlWriter w;
  write_access_badge(w, "internal", "say \"x\"");
  EXPECT_EQ(
      w.str(),
      R"(<span title="say &quot;x&quot;" class="vorb-badge vorb-badge--internal">Internal</span>)");
}

TEST(Sidebar, NavigationCardsAndResources) {
  core::Manifest m = notes_manifest();
  // An entry whose page is not in the build; the sidebar still gives it a card.
  m.nav.push_back({"Gone", "gone", {}});  // names no page of the build
  // Hides the methods page alone; its children stay visible.
  const PageFilter hide_methods = [](std::string_view path) { return path != "methods"; };
  const SidebarView view = build_sidebar(m, "/p/notes/", "methods/sampling", hide_methods);
  ASSERT_EQ(view.nav.size(), 4u);
  const NavLink& methods = view.nav[1];
  EXPECT_FALSE(methods.href);  // hidden page with visible children: a group
  EXPECT_TRUE(methods.open);
  EXPECT_TRUE(methods.children[0].current);
  EXPECT_FALSE(methods.children[1].open);
  const NavLink& results = view.nav[2];
  EXPECT_EQ(results.children.size(), 1u);  // the empty group is dropped
  EXPECT_FALSE(results.open);

  // The first card points at methods' first visible child because methods itself is hidden. The
  // Results group's card points at its first child that has a page, and the dangling entry's card
  // has no description.
  ASSERT_EQ(view.cards.size(), 3u);  // the root link gets none
  EXPECT_EQ(view.cards[0].href, "/p/notes/methods/sampling");
  EXPECT_EQ(view.cards[0].description, "Importance & rejection sampling.");
  EXPECT_EQ(view.cards[2].href, "/p/notes/gone");
  EXPECT_FALSE(view.cards[2].description);
  EXPECT_EQ(view.cards[1].title, "Results");
  EXPECT_EQ(view.cards[1].href, "/p/notes/results/tables");
  EXPECT_EQ(view.cards[1].description, "All the numbers.");

  // A repository link, the experiments as text with no link, and the packages.
  ASSERT_EQ(view.resources.size(), 3u);
  EXPECT_EQ(view.resources[0].href, "https://github.com/vorb-research/notes");
  EXPECT_EQ(view.resources[1].detail, "exp-a, exp-b*");
  EXPECT_FALSE(view.resources[1].href);
  EXPECT_EQ(view.resources[2].detail, "alpha, beta");
  // The first '/' separates owner and name. Every other reserved character, a later '/' included,
  // is percent-encoded.
  m.resources.repo = "own&er/na\"me/x y";
  EXPECT_EQ(build_sidebar(m, "/p/notes/", "", kAll).resources[0].href,
            "https://github.com/own%26er/na%22me%2Fx%20y");

  // A project with no navigation and no resources still writes the full frame, with markers where
  // the lists would be.
  m.nav.clear();
  m.resources = {};
  m.title = "A&B";
  HtmlWriter w;
  write_project_sidebar(w, build_sidebar(m, "/p/ab/", "", kAll));
  EXPECT_EQ(
      w.str(),
      R"(<aside id="vorb-sidebar" aria-label="Project" class="vorb-sidebar"><div class="vorb-drawer-close"><label for="vorb-nav-toggle" title="Close" aria-hidden="true" class="vorb-icon-button"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M6 6l12 12M18 6L6 18"></path></svg></label></div>)"
      R"(<a href="/p/ab/" class="vorb-sidebar-title">A&amp;B</a><!><nav aria-label="A&amp;B pages"><ul class="vorb-nav"><!></ul></nav><!></aside>)"
      R"(<label for="vorb-nav-toggle" aria-hidden="true" class="vorb-backdrop"></label>)");
}

TEST(ArticleView, NeighboursAccessTocAndBacklinks) {
  const core::Manifest m = notes_manifest();
  // Neighbours follow navigation order: methods before and the untitled fit page after.
  const ArticleView sampling = build_article_view(m, "/p/notes/", m.pages[2], "", kAll);
  EXPECT_EQ(sampling.prev->href, "/p/notes/methods");
  EXPECT_EQ(sampling.next->title, "methods/fit");  // untitled pages show their path
  ASSERT_TRUE(sampling.access);
  EXPECT_EQ(sampling.access->message,
            "This page is internal; the rest of the project is public (narrower access)");
  EXPECT_EQ(sampling.access->label, "Internal");
  EXPECT_EQ(sampling.access->level, "internal");
  ASSERT_EQ(sampling.toc.size(), 3u);
  EXPECT_EQ(sampling.toc[1].id, "proposal");
  // Navigation order first (methods, methods/fit, results/tables), then the rest by path.
  std::vector<std::string> backlinks;
  for (const Backlink& b : sampling.backlinks) backlinks.push_back(b.href);
  EXPECT_EQ(backlinks, (std::vector<std::string>{"/p/notes/methods", "/p/notes/methods/fit",
                                                 "/p/notes/results/tables", "/p/notes/B-stray"}));
  EXPECT_TRUE(sampling.has_islands);

  // A hidden page is skipped as a neighbour, and its link no longer counts as a backlink.
  const PageFilter hide_fit = [](std::string_view path) { return path != "methods/fit"; };
  const ArticleView hidden = build_article_view(m, "/p/notes/", m.pages[2], "", hide_fit);
  EXPECT_EQ(hidden.next->href, "/p/notes/results/tables");
  EXPECT_EQ(hidden.backlinks.size(), 3u);

  // A heading whose id the served page lacks has no entry; other ids, however they begin, keep
  // theirs.
  core::PageEntry clashing = m.pages[2];
  clashing.info.sections = {{"main", "Main", 2, std::nullopt},
                            {"vorb-install", "Vorb install", 2, std::nullopt},
                            {"vorb", "Vorb", 3, std::nullopt},
                            {"vorb-toc", "Contents", 2, std::nullopt},
                            {"title", "Title", 2, std::nullopt}};
  std::vector<std::string> kept;
  for (const core::Section& section : build_article_view(m, "/p/notes/", clashing, "", kAll).toc) {
    kept.push_back(section.id);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"vorb-install", "title"}));

  // The root has no previous page and, matching the project's tier, no access note.
  const ArticleView root = build_article_view(m, "/p/notes/", m.pages[0], "", kAll);
  EXPECT_FALSE(root.prev);
  EXPECT_FALSE(root.access);
  // A page in no navigation entry has neither neighbour.
  const ArticleView stray = build_article_view(m, "/p/notes/", m.pages[5], "", kAll);
  EXPECT_FALSE(stray.prev);
  EXPECT_FALSE(stray.next);

  // A trailing entry with no page, and a project made private, so the internal page now has wider
  // access than the project.
  core::Manifest dangling = m;
  dangling.nav.push_back({"Gone", "gone", {}});
  dangling.access.tier = core::Tier::Private;
  const ArticleView last = build_article_view(dangling, "/p/notes/", m.pages[4], "", kAll);
  EXPECT_FALSE(last.next);  // the entry after it names no page
  const ArticleView wider = build_article_view(dangling, "/p/notes/", m.pages[2], "", kAll);
  EXPECT_EQ(wider.access->message,
            "This page is internal; the rest of the project is private (wider access)");
}

// Every document the views write, with every part that can show: each chrome (preview, hub signed
// out, signed in, administrator), the notice page, an article with contents, backlinks and pager,
// and the landing page with cards and resources. The article body holds no id of its own.
std::vector<std::string> every_view() {
  const core::Manifest m = notes_manifest();
  const ChromeAccount admin{"ada", "", true, false};
  const ChromeAccount user{"Émile", "https://example.org/a.png", false, true};
  // Four chromes: a preview with a reload script, the hub signed out, the hub with a signed-in
  // user, and the hub with an administrator.
  const std::vector<std::pair<SiteContext, ChromeContext>> chromes = {
      {fixed_site(true, "/_vorb/preview/reload.js"),
       {"/p/notes/", std::nullopt, ThemeChoice::System}},
      {fixed_site(false, std::nullopt), {"/p/notes/", std::nullopt, ThemeChoice::Light}},
      {fixed_site(false, std::nullopt), {"/p/notes/", user, ThemeChoice::Dark}},
      {fixed_site(false, std::nullopt), {"/p/notes/", admin, ThemeChoice::System}},
  };
  std::vector<std::string> documents;
  for (const auto& [site, chrome] : chromes) {
    documents.push_back(render_notice_page(
        site, chrome, Notice{"Page not found", "None.", NoticeLink{"/p/notes/", "Back"}}));
    const core::PageEntry& sampling = m.pages[2];
    documents.push_back(
        render_article_page(site, chrome, build_sidebar(m, "/p/notes/", sampling.path, kAll),
                            build_article_view(m, "/p/notes/", sampling, "<p>Body.</p>", kAll)));
    const SidebarView sidebar = build_sidebar(m, "/p/notes/", "", kAll);
    ArticleView root = build_article_view(m, "/p/notes/", m.pages[0], "<p>Hello.</p>", kAll);
    root.access = AccessNote{"Anyone can read this", "Public", "public"};
    // The root page's access note is set by hand so that the landing page shows its badge.
    documents.push_back(render_landing_page(site, chrome, sidebar, root));
  }
  return documents;
}

// The ids a page may not take are the site's: every id that a view writes, refers to (a label's
// `for`, `aria-controls`, `aria-labelledby`) or links to (a fragment other than the page's own
// sections), and every id the theme's scripts look up, is listed; and every listed id is one of
// those, so the list holds nothing that pages lose for no reason.
TEST(SiteIds, ListEveryIdTheViewsAndScriptsUse) {
  const std::set<std::string_view> listed(std::begin(kSiteIds), std::end(kSiteIds));
  // The set drops repeats, so its size equals the array's only if no id is listed twice.
  EXPECT_EQ(listed.size(), std::size(kSiteIds)) << "an id is listed twice";
  std::set<std::string> sections;
  for (const core::PageEntry& page : notes_manifest().pages) {
    for (const core::Section& section : page.info.sections) sections.insert(section.id);
  }
  std::set<std::string> used;
  // Group 1 holds the value of an id-like attribute, which may name several ids separated by
  // spaces. Group 2 holds a fragment link.
  const std::regex reference(
      R"re(\s(?:id|for|aria-controls|aria-labelledby|aria-describedby)="([^"]*)"|\shref="#([^"]*)")re");
  for (const std::string& document : every_view()) {
    for (std::sregex_iterator it(document.begin(), document.end(), reference), end; it != end;
         ++it) {
      if ((*it)[2].matched) {
        // A fragment naming one of the fixture's sections is the page's own, not the site's.
        if (!sections.contains((*it)[2].str())) used.insert((*it)[2].str());
        continue;
      }
      std::istringstream ids((*it)[1].str());
      for (std::string id; ids >> id;) used.insert(id);
    }
  }
  // A script looks an id up through a getElementById or checked call with a quoted id, a quoted
  // "#id" selector, or a comparison of .id with a string.
  const std::regex lookup(
      R"re((?:getElementById|checked)\("([^"]+)"\)|"#([A-Za-z][\w-]*)"|\.id [!=]== "([^"]+)")re");
  for (const std::filesystem::path& script : theme_scripts()) {
    const std::string text = read_file(script);
    ASSERT_FALSE(text.empty()) << script;
    for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it) {
      for (int group = 1; group <= 3; ++group) {
        if ((*it)[group].matched) used.insert((*it)[group].str());
      }
    }
  }
  // Checked both ways: every used id is listed, and every listed id is used.
  for (const std::string& id : used) EXPECT_TRUE(listed.contains(id)) << id << " is not listed";
  for (std::string_view id : listed) {
    EXPECT_TRUE(used.contains(std::string(id))) << id << " is listed but no view or script uses it";
  }
}

// The chrome's classes are the build's: every class that a view writes (the project search form
// included, which no view of the preview shows) or that a theme script gives the elements it makes
// is in the build's class space and is no class of a page's content, so that the ingest takes it
// from every element of a page; or it is one of the few that pages share.
TEST(ChromeClasses, EveryClassTheViewsAndScriptsWriteIsTakenFromPages) {
  // Callouts (the banner is one), the islands' buttons, and the logo's parts, which the theme
  // styles inside the logo only.
  const std::set<std::string> shared = {
      "markdown-alert", "markdown-alert-note", "markdown-alert-title", "mode",
      "ring-inner",     "ring-middle",         "ring-outer",           "samples"};

  // The fixture pages and the preview never show the sidebar search form or these article parts,
  // so they are written separately and scanned as one more document.
  std::vector<std::string> documents = every_view();
  SidebarView searchable = build_sidebar(notes_manifest(), "/p/notes/", "", kAll);
  searchable.show_search = true;
  HtmlWriter parts;
  write_project_sidebar(parts, searchable);
  // The parts that the fixture's pages do not show: linked authors, a private page, a banner,
  // a fourth-level heading, a backlink from another project.
  ArticleView article;
  article.authors = {{"A", "/a"}};
  article.access = AccessNote{"m", "Private", "private"};
  write_article_meta(parts, article);
  write_page_banner(parts, Notice{"T", "M", std::nullopt});
  write_table_of_contents(parts, {core::Section{"s", "S", 4, std::nullopt}});
  write_backlinks(parts, {Backlink{"B", "/b", "other"}});
  documents.push_back(parts.take());
  std::set<std::string> used;
  const std::regex attribute(R"re(\sclass="([^"]*)")re");
  for (const std::string& document : documents) {
    for (std::sregex_iterator it(document.begin(), document.end(), attribute), end; it != end;
         ++it) {
      std::istringstream classes((*it)[1].str());
      for (std::string name; classes >> name;) used.insert(name);
    }
  }
  // Allows a backslash before each quote so that a script held inside a C++ string literal in
  // routes.cc is read as well.
  const std::regex assigned(R"re(className = \\?"([A-Za-z][\w-]*)\\?")re");
  std::vector<std::filesystem::path> scripts = theme_scripts();
  scripts.push_back(std::filesystem::path(VORB_SOURCE_DIR) / "vorb-cli/preview/routes.cc");
  for (const std::filesystem::path& script : scripts) {
    const std::string text = read_file(script);
    ASSERT_FALSE(text.empty()) << script;
    for (std::sregex_iterator it(text.begin(), text.end(), assigned), end; it != end; ++it) {
      used.insert((*it)[1].str());
    }
  }
  for (const std::string& name : used) {
    if (shared.contains(name)) continue;
    // Each name outside the shared list has to be reserved for the build and must not be one that
    // a page keeps when the build writes it.
    EXPECT_TRUE(postproc::is_reserved_class(name)) << name << " is not the build's";
    EXPECT_FALSE(postproc::keeps_class(name, postproc::ClassSource::kBuilt))
        << name << " is a class of the chrome that a page keeps";
  }
  // Guards against an empty scan, which would let the loops above pass vacuously.
  EXPECT_TRUE(used.contains("vorb-toc-panel"));
}

TEST(ArticleComponents, MarkersAndSeparators) {
  ArticleView view;
  const auto meta = [&] {
    HtmlWriter w;
    write_article_meta(w, view);
    return w.take();
  };
  // An empty view writes a single marker instead of the meta block.
  EXPECT_EQ(meta(), "<!>");
  view.date = "2024-05-01";
  // With a date alone, the authors, tags and badge slots are markers.
  EXPECT_EQ(
      meta(),
      R"(<div class="vorb-meta"><!><time datetime="2024-05-01">2024-05-01</time><!><!></div>)");
  view.date.reset();
  view.authors = {{"A", std::nullopt}, {"B", std::nullopt}, {"C", std::nullopt}};
  // Three unlinked names are joined by ", " and then " and ", with markers around each name.
  EXPECT_EQ(between(meta(), "<span", "</span>"),
            R"(<span class="vorb-authors"><!>A<!>, <!>B<!> and <!>C<!></span>)");
  view.authors = {{"A", "/a"}, {"B", "/b"}};
  // Linked names become author links and take no markers between them.
  EXPECT_EQ(
      between(meta(), "<span", "</span>"),
      R"(<span class="vorb-authors"><!><a href="/a" class="vorb-author">A</a> and <a href="/b" class="vorb-author">B</a><!></span>)");
  view.authors.clear();
  view.tags = {"deep learning"};
  view.tag_base_url = "/tags/";
  // Each tag links below tag_base_url, with spaces encoded as %20.
  EXPECT_NE(
      meta().find(
          R"(<li><a href="/tags/deep%20learning" class="vorb-tag">deep learning</a></li><!></ul>)"),
      std::string::npos);

  HtmlWriter banner;
  write_page_banner(banner, Notice{"T", "M", NoticeLink{"/x", "go"}});
  EXPECT_EQ(
      banner.str(),
      R"(<div role="note" class="markdown-alert markdown-alert-note vorb-banner"><p class="markdown-alert-title">T</p><p>M<!> <a href="/x">go</a></p></div>)");

  HtmlWriter toc;
  // A numbered section shows its number in a span; an unnumbered one puts a marker there. The
  // level picks the item's class.
  write_table_of_contents(toc, {{"a", "A", 2, "1"}, {"b", "B", 3, std::nullopt}});
  EXPECT_EQ(
      toc.str(),
      R"(<nav aria-label="On this page" class="vorb-toc"><h2>On this page</h2><ol><li class="vorb-toc-l2"><a href="#a"><span class="vorb-toc-number">1</span>A</a></li><li class="vorb-toc-l3"><a href="#b"><!>B</a></li><!></ol></nav>)");

  HtmlWriter bar;
  // With an empty title and no sections, the bar shows a single space and markers in place of the
  // contents.
  write_mobile_bar(bar, "", {});
  EXPECT_NE(bar.str().find("<span> </span></label><!></div><!>"), std::string::npos);

  HtmlWriter backlinks;
  // Without a project, a backlink shows only its escaped title, followed by a marker.
  write_backlinks(backlinks, {{"R&D", "/r", std::nullopt}});
  EXPECT_NE(backlinks.str().find(R"(<li><a href="/r">R&amp;D</a><!></li><!></ul></aside>)"),
            std::string::npos);

  HtmlWriter resources;
  // An item without a link writes a marker before its plain detail.
  write_resource_items(resources, {{"Repository", "owner/name", "https://github.com/owner/name"},
                                   {"Packages", "alpha, beta", std::nullopt}});
  EXPECT_EQ(
      resources.str(),
      R"(<li>Repository<!>: <a href="https://github.com/owner/name">owner/name</a></li><li>Packages<!>: <!>alpha, beta</li>)");
}

}  // namespace
}  // namespace vorb::site
