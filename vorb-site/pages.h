#pragma once

#include <string>

#include "vorb-site/article_view.h"
#include "vorb-site/chrome.h"
#include "vorb-site/sidebar.h"
#include "vorb-site/theme.h"

namespace vorb::site {

// The complete document of a project page other than its root page.
std::string render_article_page(const SiteContext& site, const ChromeContext& chrome,
                                const SidebarView& sidebar, const ArticleView& article);

// The complete document of a project's root page. The caller sets `article.access` to the note of
// the project's own tier.
std::string render_landing_page(const SiteContext& site, const ChromeContext& chrome,
                                const SidebarView& sidebar, const ArticleView& article);

}  // namespace vorb::site
