/*
 * Builds the complete HTML document of one request from three inputs: the site-wide SiteContext,
 * the per-request ChromeContext and the page's PageFrame. render_document writes everything into
 * one HtmlWriter in a fixed order: html, head (from write_head), skip link, header, the page's
 * main callback, footer and reload script. Optional parts such as the description, the scripts and
 * the reload script write a marker when absent.
 */
#include "vorb-site/document.h"

namespace vorb::site {
namespace {

// Writes a module script element, or a marker when there is no source.
void write_module_script(HtmlWriter& w, const std::optional<std::string_view>& src) {
  if (!src) {
    w.marker();
    return;
  }
  w.tag("script").attr("type", "module").attr("src", *src).empty();
}

// The System choice allows both schemes; an explicit choice names only its own.
std::string_view color_scheme(ThemeChoice theme) {
  return theme == ThemeChoice::System ? "light dark" : theme_choice_name(theme);
}

void write_head(HtmlWriter& w, const SiteContext& site, const ChromeContext& chrome,
                const PageFrame& page) {
  w.tag("head").open();
  w.raw(R"(<meta charset="utf-8">)");
  w.raw(R"(<meta name="viewport" content="width=device-width, initial-scale=1">)");
  w.tag("title").open();
  w.text(page.title);
  w.close("title");
  if (page.description) {
    w.tag("meta").attr("name", "description").attr("content", *page.description).void_element();
  } else {
    w.marker();
  }
  w.tag("meta")
      .attr("name", "color-scheme")
      .attr("content", color_scheme(chrome.theme))
      .void_element();
  // The empty crossorigin value is written as crossorigin="". The site's fonts are preloaded
  // first, then the page's.
  const auto preload = [&](std::string_view font) {
    w.tag("link")
        .attr("rel", "preload")
        .attr("href", font)
        .attr("as", "font")
        .attr("type", "font/woff2")
        .attr("crossorigin", "")
        .void_element();
  };
  for (const std::string& font : site.font_preload_urls) preload(font);
  for (const std::string_view font : page.font_preload_urls) preload(font);
  // The marker ends the preload list, even when that list is empty.
  w.marker();
  w.tag("link").attr("rel", "stylesheet").attr("href", site.stylesheet_url).void_element();
  w.tag("link")
      .attr("rel", "icon")
      .attr("href", site.icon_ico_url)
      .attr("sizes", "32x32")
      .void_element();
  w.tag("link")
      .attr("rel", "icon")
      .attr("href", site.icon_svg_url)
      .attr("type", "image/svg+xml")
      .void_element();
  w.tag("link").attr("rel", "apple-touch-icon").attr("href", site.touch_icon_url).void_element();
  w.marker();  // no view gives a blog feed
  // The search script and the island loader each give a module script or a marker. The loader is
  // written only when the page asks for islands.
  write_module_script(w, optional_view(site.search_script_url));
  write_module_script(w, page.with_islands ? std::optional<std::string_view>(site.island_loader_url)
                                           : std::nullopt);
  // A classic script that the parser runs before the body: it watches the article's roots as they
  // are added, so that they are trimmed before they are first painted.
  if (site.page_script_url.empty()) {
    w.marker();
  } else {
    w.tag("script").attr("src", site.page_script_url).empty();
  }
  w.close("head");
}

}  // namespace

// data-theme is written only for an explicit Light or Dark choice. The console link is shown only
// for admin accounts. An empty `main` writes nothing, not even a marker. The footer gets
// "/install" as install link only outside preview.
std::string render_document(const SiteContext& site, const ChromeContext& chrome,
                            const PageFrame& page) {
  HtmlWriter w;
  w.raw("<!doctype html>");
  w.tag("html")
      .attr("lang", "en")
      .attr_if(chrome.theme != ThemeChoice::System, "data-theme", theme_choice_name(chrome.theme))
      .open();
  write_head(w, site, chrome, page);
  w.tag("body").open();
  w.raw(R"(<a class="vorb-skip" href="#main">Skip to content</a>)");
  const bool show_console = chrome.account && chrome.account->is_admin;
  write_site_header(w, site.site_name, site.home_url, page.header_section, show_console,
                    header_actions_slot(chrome, site.preview));
  if (page.main) page.main(w);
  write_site_footer(w, site.site_name, site.version,
                    site.preview ? std::nullopt : std::optional<std::string_view>("/install"),
                    chrome.account, chrome.path, site.preview);
  // A build is appended only when both the reload URL and the build are present. For example
  // "/r.js" with build "a b" gives "/r.js?build=a%20b". Otherwise the plain reload URL is written,
  // or a marker when there is none.
  if (site.reload_script_url && chrome.build) {
    write_module_script(w, *site.reload_script_url + "?build=" + encode_query_value(*chrome.build));
  } else {
    write_module_script(w, optional_view(site.reload_script_url));
  }
  w.close("body");
  w.close("html");
  return w.take();
}

}  // namespace vorb::site
