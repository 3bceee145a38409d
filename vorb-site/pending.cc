// Minimal bodies while the views are written; replaced module by module.
#include "vorb-site/site.h"

namespace vorb::site {

std::string_view theme_choice_name(ThemeChoice c) {
  switch (c) {
    case ThemeChoice::Light:
      return "light";
    case ThemeChoice::Dark:
      return "dark";
    default:
      return "system";
  }
}
ThemeChoice next_theme(ThemeChoice c) {
  // Steps the enumerator's integer value by one modulo 3, so the value numbered 2 wraps back to
  // the one numbered 0.
  return static_cast<ThemeChoice>((static_cast<int>(c) + 1) % 3);
}
// Returns the text unchanged, as a new string.
std::string encode_query_value(std::string_view text) { return std::string(text); }
void write_site_header(HtmlWriter&, std::string_view, std::string_view,
                       std::optional<std::string_view>, bool, const DeferredView&) {}
void write_header_actions(HtmlWriter&, std::string_view, const std::optional<ChromeAccount>&,
                          std::string_view, std::string_view, bool) {}
DeferredView header_actions_slot(const ChromeContext&, bool) {
  return [](HtmlWriter&) {};
}
void write_account_menu(HtmlWriter&, const ChromeAccount&) {}
void write_avatar_initial(HtmlWriter&, std::string_view, std::string_view, std::string_view) {}
void write_site_footer(HtmlWriter&, std::string_view, std::optional<std::string_view>,
                       std::optional<std::string_view>, const std::optional<ChromeAccount>&,
                       std::string_view, bool) {}
void write_icon(HtmlWriter&, std::string_view) {}
AccessBadgeView access_badge_label(std::string_view, std::string_view) { return {}; }
void write_access_badge(HtmlWriter&, std::string_view, std::string_view) {}
// Gives the same fixed eight-character string for every input, the same length as the hash prefix
// that theme.cc takes.
std::string short_content_hash(std::string_view) { return "00000000"; }
ThemeAssets build_theme_assets(std::string_view prefix) {
  ThemeAssets t;
  t.icon_ico_url = std::string(prefix) + "favicon.ico";
  // Registers the "favicon.ico" key that favicon_asset below looks up.
  t.files["favicon.ico"] = ThemeAsset{"", "image/x-icon"};
  return t;
}
// Only the site name, the theme's ico URL, the reload script and the preview flag are filled;
// every other SiteContext member keeps its default.
SiteContext build_site_context(SiteOptions options) {
  SiteContext s;
  s.theme = build_theme_assets(kThemePrefix);
  s.site_name = std::move(options.site_name);
  s.icon_ico_url = s.theme.icon_ico_url;
  s.reload_script_url = std::move(options.reload_script_url);
  s.preview = options.preview;
  return s;
}
const ThemeAsset& favicon_asset(const SiteContext& site) {
  // Dereferences the lookup, so it relies on the favicon.ico entry that build_theme_assets always
  // inserts.
  return site.theme.files.find("favicon.ico")->second;
}
std::string render_document(const SiteContext&, const ChromeContext&, const PageFrame& page) {
  HtmlWriter w;
  // The `lang="en"` is fixed and the site, chrome and the frame's other members are not read; only
  // the title and `main` are used.
  w.raw("<!doctype html><html lang=\"en\"><head><title>");
  w.text(page.title);
  w.raw("</title></head><body>");
  // A frame without a `main` callback yields a document whose body is empty.
  if (page.main) page.main(w);
  w.raw("</body></html>");
  return w.take();
}
std::string render_notice_page(const SiteContext& site, const ChromeContext& chrome,
                               const Notice& notice) {
  // The braces fill PageFrame's first members by position; the lambda captures `notice` by
  // reference, which holds because render_document calls it before returning.
  return render_document(site, chrome, {notice.title, {}, false, {}, [&](HtmlWriter& w) {
                                          w.tag("h1").open();
                                          w.text(notice.title);
                                          w.close("h1");
                                        }});
}
std::vector<NavLink> build_nav_links(const std::vector<core::NavItem>&, std::string_view,
                                     std::optional<std::string_view>, const PageFilter&) {
  return {};
}
SidebarView build_sidebar(const core::Manifest& m, std::string_view base, std::string_view,
                          const PageFilter&) {
  // Only the project, the title and the base URL come from the manifest; nav, resources and cards
  // stay empty.
  SidebarView v;
  v.project = m.project;
  v.title = m.title;
  v.base_url = std::string(base);
  return v;
}
std::optional<std::string> first_page_url(const NavLink&) { return std::nullopt; }
void write_project_sidebar(HtmlWriter&, const SidebarView&) {}
void write_nav_section(HtmlWriter&, const std::vector<NavLink>&) {}
ArticleView build_article_view(const core::Manifest&, std::string_view, const core::PageEntry& page,
                               std::string body, const PageFilter&) {
  ArticleView v;
  // A page without a title in its info falls back to its path.
  v.title = page.info.title.value_or(page.path);
  v.body = std::move(body);
  return v;
}
void write_mobile_bar(HtmlWriter&, std::string_view, const std::vector<core::Section>&) {}
void write_table_of_contents(HtmlWriter&, const std::vector<core::Section>&) {}
void write_page_banner(HtmlWriter&, const std::optional<Notice>&) {}
void write_backlinks(HtmlWriter&, const std::vector<Backlink>&) {}
void write_article_meta(HtmlWriter&, const ArticleView&) {}
void write_resource_items(HtmlWriter&, const std::vector<ResourceLink>&) {}
std::string render_article_page(const SiteContext& site, const ChromeContext& chrome,
                                const SidebarView&, const ArticleView& a) {
  // The body is written raw inside the document, with the article title as the page title.
  return render_document(site, chrome,
                         {a.title, {}, false, {}, [&](HtmlWriter& w) { w.raw(a.body); }});
}
std::string render_landing_page(const SiteContext& site, const ChromeContext& chrome,
                                const SidebarView& s, const ArticleView& a) {
  // The landing page takes the same path as an article page.
  return render_article_page(site, chrome, s, a);
}

}  // namespace vorb::site
