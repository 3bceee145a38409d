/*
 * Builds the complete HTML documents of a project's article pages and of its landing (root) page.
 * Each render function fills a PageFrame with the title, description, island flag, maths font
 * preloads and header section. It also gives the frame a `main` callback, which render_document
 * runs with its HtmlWriter before returning. That callback writes the shared layout of sidebar,
 * main column, article and rail, and passes a second callback that writes the article's own
 * content inside the `article` element. Helpers that have nothing to show write the writer's
 * marker in place of their element.
 */
#include "vorb-site/pages.h"

#include <functional>

#include "vorb-site/components.h"
#include "vorb-site/document.h"

namespace vorb::site {
namespace {

// Joins the parts of the page title, for example "Setup · Alpha · Hub" for article "Setup" of
// project "Alpha" on site "Hub".
constexpr std::string_view kDot = " \u00B7 ";

void write_body(HtmlWriter& w, const std::string& body) {
  // An empty body gets the marker rather than an empty div; a non-empty body is written raw, so it
  // must already be HTML.
  if (body.empty()) {
    w.marker();
    return;
  }
  w.tag("div").cls("vorb-article-body").open();
  w.raw(body);
  w.close("div");
}

// A link of the pager; `lang`, when given, is the language of the title (in a pager marked
// English).
void write_pager_link(HtmlWriter& w, const std::optional<PageLink>& link, std::string_view rel,
                      std::string_view cls, std::string_view caption,
                      const std::optional<std::string>& lang) {
  if (!link) {
    w.marker();
    return;
  }
  // value_or("") is evaluated even when there is no language, so it needs a fallback; the
  // attribute itself is only written when `lang` holds a value.
  w.tag("a")
      .attr("href", link->href)
      .attr("rel", rel)
      .attr_if(lang.has_value(), "lang", lang.value_or(""))
      .cls(cls)
      .open();
  // The caption goes through raw because it carries `small` markup, while the page title goes
  // through text.
  w.raw(caption);
  w.text(link->title);
  w.close("a");
}

void write_pager(HtmlWriter& w, const ArticleView& article) {
  // With neither neighbour the pager is left out entirely, not written as an empty nav.
  if (!article.prev && !article.next) {
    w.marker();
    return;
  }
  // In a page in another language the pager's name is marked English, and its links hold the
  // page's language again.
  const bool english = marks_english(article);
  // The links only restore the page language when the nav itself is marked English; otherwise they
  // inherit it and carry no `lang`.
  const std::optional<std::string> lang = english ? article.lang : std::nullopt;
  w.tag("nav")
      .attr("aria-label", "Previous and next pages")
      .attr_if(english, "lang", "en")
      .cls("vorb-pager")
      .open();
  write_pager_link(w, article.prev, "prev", "vorb-pager-prev",
                   english ? R"(<small lang="en">Previous</small>)" : "<small>Previous</small>",
                   lang);
  write_pager_link(w, article.next, "next", "vorb-pager-next",
                   english ? R"(<small lang="en">Next</small>)" : "<small>Next</small>", lang);
  w.close("nav");
}

// The layout shared by the article and landing pages: sidebar, main column with the mobile bar and
// the article, then the rail with the table of contents.
void write_layout(HtmlWriter& w, const SidebarView& sidebar, const ArticleView& article,
                  const DeferredView& article_content) {
  w.tag("div").cls("vorb-layout").open();
  // Order matters for the layout: sidebar first, then the main landmark (mobile bar, article),
  // then the rail.
  write_project_sidebar(w, sidebar);
  w.tag("main").attr("id", "main").cls("vorb-main").open();
  write_mobile_bar(w, sidebar.title, article.toc, article.lang);
  // The page's own language and direction hold from the article down; the chrome around it keeps
  // the site's.
  w.tag("article")
      .attr_if(article.lang.has_value(), "lang", article.lang.value_or(""))
      .attr_if(article.dir.has_value(), "dir", article.dir.value_or(""))
      .cls("vorb-article")
      .open();
  // The caller's content lands inside the `article`, so it picks up the page's `lang` and `dir`.
  article_content(w);
  w.close("article");
  w.close("main");
  w.tag("aside").attr("aria-label", "Page contents").cls("vorb-rail").open();
  write_table_of_contents(w, article.toc, article.lang);
  w.close("aside");
  w.close("div");
}

void write_optional_paragraph(HtmlWriter& w, const std::optional<std::string>& text,
                              std::string_view cls) {
  if (!text) {
    w.marker();
    return;
  }
  // The tag builder is kept in a variable so that the class can be added only when non-empty
  // before opening; card descriptions pass "" and get a bare `p`.
  auto p = w.tag("p");
  if (!cls.empty()) p.cls(cls);
  p.open();
  w.text(*text);
  w.close("p");
}

// The article's heading block (with the project breadcrumb when `breadcrumb` is given), then the
// banner and the body.
void write_heading_block(HtmlWriter& w, const SidebarView* breadcrumb, std::string_view title,
                         const std::optional<std::string>& subtitle, const ArticleView& article) {
  w.tag("header").cls("vorb-article-header").open();
  // The landing page passes null, since it is the project root the breadcrumb would point back to.
  if (breadcrumb) {
    w.tag("p").cls("vorb-breadcrumbs").open();
    w.tag("a").attr("href", breadcrumb->base_url).open();
    w.text(breadcrumb->title);
    w.close("a");
    w.close("p");
  }
  w.tag("h1").cls("vorb-title").open();
  w.text(title);
  w.close("h1");
  write_optional_paragraph(w, subtitle, "vorb-subtitle");
  write_article_meta(w, article);
  w.close("header");
  // The banner and body come after the header is closed, so they sit outside it but still inside
  // the article.
  write_page_banner(w, article.banner);
  write_body(w, article.body);
}

void write_card(HtmlWriter& w, const Card& card) {
  w.tag("li").open();
  w.tag("a").attr("href", card.href).cls("vorb-card").open();
  w.tag("h3").open();
  w.text(card.title);
  w.close("h3");
  write_optional_paragraph(w, card.description, "");
  w.close("a");
  w.close("li");
}

// A section of the landing page: its heading, then a list of `items` ended by the marker.
void write_landing_list(HtmlWriter& w, std::string_view heading_id, std::string_view cls,
                        std::string_view heading, std::string_view list_cls,
                        const std::function<void()>& items) {
  // The section is labelled by the id that the caller's raw heading must carry (for example
  // "vorb-pages-title", listed in kSiteIds).
  w.tag("section").attr("aria-labelledby", heading_id).cls(cls).open();
  w.raw(heading);
  auto list = w.tag("ul");
  if (!list_cls.empty()) list.cls(list_cls);
  list.open();
  items();
  // The marker is written after the items, even when `items` wrote none.
  w.marker();
  w.close("ul");
  w.close("section");
}

// The addresses of the maths font files that the formulas of `body` draw with.
std::vector<std::string_view> math_font_urls(const SiteContext& site, std::string_view body) {
  std::vector<std::string_view> urls;
  // math_fonts_drawn yields indices into site.theme.math_fonts; the collected views point into
  // `site`, so they stay valid only while it lives.
  for (const size_t i : math_fonts_drawn(site.theme.math_fonts, body)) {
    urls.push_back(site.theme.math_fonts[i].url);
  }
  return urls;
}

}  // namespace

std::string render_article_page(const SiteContext& site, const ChromeContext& chrome,
                                const SidebarView& sidebar, const ArticleView& article) {
  PageFrame page;
  // For example "Setup · Alpha · Hub": article title, project title, site name.
  page.title =
      article.title + std::string(kDot) + sidebar.title + std::string(kDot) + site.site_name;
  page.description = optional_view(article.description);
  page.with_islands = article.has_islands;
  // Only the maths fonts that this body's formulas draw with are preloaded, not the whole set.
  page.font_preload_urls = math_font_urls(site, article.body);
  page.header_section = "projects";
  // The lambdas capture by reference; they are only safe because render_document runs them before
  // this function returns.
  page.main = [&](HtmlWriter& w) {
    write_layout(w, sidebar, article, [&](HtmlWriter& w) {
      write_heading_block(w, &sidebar, article.title, article.subtitle, article);
      // Backlinks come before the pager and get the same English marking as the pager.
      write_backlinks(w, article.backlinks, marks_english(article));
      write_pager(w, article);
    });
  };
  return render_document(site, chrome, page);
}

std::string render_landing_page(const SiteContext& site, const ChromeContext& chrome,
                                const SidebarView& sidebar, const ArticleView& article) {
  PageFrame page;
  // The landing page title leaves out the article title, for example "Alpha · Hub".
  page.title = sidebar.title + std::string(kDot) + site.site_name;
  page.description = optional_view(sidebar.description);
  page.with_islands = article.has_islands;
  page.font_preload_urls = math_font_urls(site, article.body);
  page.header_section = "projects";
  page.main = [&](HtmlWriter& w) {
    write_layout(w, sidebar, article, [&](HtmlWriter& w) {
      // The heading uses the project's title and description rather than the article's, and there
      // is no breadcrumb.
      write_heading_block(w, nullptr, sidebar.title, sidebar.description, article);
      const bool english = marks_english(article);
      // With no cards the whole "Pages" section is replaced by one marker, and the same holds
      // below for resources.
      if (sidebar.cards.empty()) {
        w.marker();
      } else {
        write_landing_list(w, "vorb-pages-title", "vorb-landing-pages",
                           english ? R"(<h2 id="vorb-pages-title" lang="en">Pages</h2>)"
                                   : R"(<h2 id="vorb-pages-title">Pages</h2>)",
                           "vorb-cards", [&] {
                             for (const Card& card : sidebar.cards) write_card(w, card);
                           });
      }
      if (sidebar.resources.empty()) {
        w.marker();
      } else {
        write_landing_list(w, "vorb-resources-title", "vorb-landing-resources",
                           english ? R"(<h2 id="vorb-resources-title" lang="en">Resources</h2>)"
                                   : R"(<h2 id="vorb-resources-title">Resources</h2>)",
                           "", [&] { write_resource_items(w, sidebar.resources); });
      }
      write_backlinks(w, article.backlinks, english);
    });
  };
  return render_document(site, chrome, page);
}

}  // namespace vorb::site
