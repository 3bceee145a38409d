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

// The mobile bar with the project drawer's checkbox, then the contents drawer (or the marker when `entries` is empty).
void write_mobile_bar(HtmlWriter& w, std::string_view title,
                      const std::vector<core::Section>& entries);
void write_table_of_contents(HtmlWriter& w, const std::vector<core::Section>& entries);
void write_page_banner(HtmlWriter& w, const std::optional<Notice>& notice);
void write_backlinks(HtmlWriter& w, const std::vector<Backlink>& backlinks);
// The line under an article's title: authors, date, access badge and tags.
void write_article_meta(HtmlWriter& w, const ArticleView& article);
// One `li` per resource, without the enclosing list.
void write_resource_items(HtmlWriter& w, const std::vector<ResourceLink>& resources);

}  // namespace vorb::site
