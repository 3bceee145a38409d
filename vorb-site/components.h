#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vorb-core/page.h"
#include "vorb-site/article_view.h"
#include "vorb-site/html_writer.h"
#include "vorb-site/sidebar.h"

namespace vorb::site {

// Each writer below writes the marker in place of a part that is absent.

// The mobile bar with the project drawer's checkbox, then the contents drawer (or the marker when
// `entries` is empty). `lang` is the page's language, which its headings in the contents' list
// carry (none: the site's).
void write_mobile_bar(HtmlWriter& w, std::string_view title,
                      const std::vector<core::Section>& entries,
                      const std::optional<std::string>& lang = std::nullopt);
void write_table_of_contents(HtmlWriter& w, const std::vector<core::Section>& entries,
                             const std::optional<std::string>& lang = std::nullopt);
void write_page_banner(HtmlWriter& w, const std::optional<Notice>& notice);
void write_backlinks(HtmlWriter& w, const std::vector<Backlink>& backlinks,
                     bool mark_english = false);
// The line under an article's title: authors, date, access badge and tags.
void write_article_meta(HtmlWriter& w, const ArticleView& article);
// One `li` per resource, without the enclosing list.
void write_resource_items(HtmlWriter& w, const std::vector<ResourceLink>& resources);

}  // namespace vorb::site
