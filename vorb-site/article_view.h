#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/manifest.h"
#include "vorb-site/links.h"
#include "vorb-site/notice.h"

namespace vorb::site {

struct AuthorLink {
  std::string name;
  std::optional<std::string> href;
};

struct PageLink {
  std::string title;
  std::string href;
};

struct Backlink {
  std::string title;
  std::string href;
  std::optional<std::string> project;  // another project's label
};

// Who may read a page, when that differs from the project.
struct AccessNote {
  std::string message;
  std::string label;  // "Public", "Internal" or "Private"
  std::string level;  // "public", "internal" or "private"
};

// Everything the article page shows about one page beyond the chrome and the sidebar.
struct ArticleView {
  std::string title;
  std::vector<AuthorLink> authors;
  std::vector<std::string> tags;
  std::vector<core::Section> toc;  // sections of levels 2 to 4 whose id the served page keeps
  std::string body;
  std::vector<Backlink> backlinks;
  std::optional<std::string> subtitle;
  std::optional<std::string> description;
  std::optional<std::string> date;
  std::optional<AccessNote> access;
  std::optional<PageLink> prev;
  std::optional<PageLink> next;
  std::optional<std::string> tag_base_url;
  std::optional<Notice> banner;
  bool has_islands = false;
  std::optional<std::string> lang;  // the page's language, carried by its article
  std::optional<std::string> dir;   // the article's base direction, when not the site's
};

// Whether the build's own English texts inside the article are marked `lang="en"`: the page is in
// another language.
bool marks_english(const ArticleView& article);

// The view of `page` in `manifest`: neighbours in navigation order among visible pages, access
// note, table of contents and backlinks.
ArticleView build_article_view(const core::Manifest& manifest, std::string_view base,
                               const core::PageEntry& page, std::string body,
                               const PageFilter& visible);
// The same through the index of the manifest and base URL: the backlinks cost work in proportion
// to the pages that link to `page`.
ArticleView build_article_view(const PageIndex& index, const core::PageEntry& page,
                               std::string body, const PageFilter& visible);

}  // namespace vorb::site
