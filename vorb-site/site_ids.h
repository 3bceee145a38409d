#pragma once

#include <string_view>

namespace vorb::site {

// The ids of the site's own elements and fragment targets: the ids that the views write, link to
// (the skip link's target, the contents drawer and its closing fragment) or label by, and that the
// theme's scripts and style sheet look up. A page's content may not take them: the ingest drops
// such an id from the page (postproc::IngestOptions::site_ids), `check` warns about a heading that
// has one, and "On this page" leaves that heading out. One id per line; views_test.cc renders every
// view and checks that each id it writes is listed here.
inline constexpr std::string_view kSiteIds[] = {
    "main",
    "vorb-backlinks-title",
    "vorb-formula-name",
    "vorb-menu-toggle",
    "vorb-nav-toggle",
    "vorb-pages-title",
    "vorb-resources-title",
    "vorb-sidebar",
    "vorb-toc",
    "vorb-toc-closed",
};

}  // namespace vorb::site
