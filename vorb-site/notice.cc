/*
 * Renders a notice page whose title is the notice title and site name joined by a middle dot. The
 * main region holds a heading, the message, and either a button link or a marker, and
 * `render_document` wraps it.
 */
#include "vorb-site/notice.h"

#include "vorb-site/document.h"

namespace vorb::site {

std::string render_notice_page(const SiteContext& site, const ChromeContext& chrome,
                               const Notice& notice) {
  PageFrame page;
  page.title = notice.title + " \u00B7 " + site.site_name;
  // The lambda holds `notice` by reference, which stays live because `render_document` is called
  // before this function returns.
  page.main = [&notice](HtmlWriter& w) {
    w.tag("main").attr("id", "main").cls("vorb-main").open();
    w.tag("div").cls("vorb-content vorb-notice").open();
    w.tag("h1").open();
    w.text(notice.title);
    w.close("h1");
    w.tag("p").open();
    w.text(notice.message);
    w.close("p");
    if (notice.link) {
      w.tag("p").open();
      w.tag("a").attr("href", notice.link->href).cls("vorb-button").open();
      w.text(notice.link->label);
      w.close("a");
      w.close("p");
    } else {
      w.marker();
    }
    w.close("div");
    w.close("main");
  };
  return render_document(site, chrome, page);
}

}  // namespace vorb::site
