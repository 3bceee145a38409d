/*
 * Writes the page parts around an article: the mobile bar with its two drawers, the table of
 * contents, the notice banner, the backlinks, the meta line under the title and resource list
 * items. Each part goes through one HtmlWriter, and every absent part leaves one marker in its
 * place. The lists of contents, backlinks, authors and tags each end with a marker as well.
 * write_mobile_bar places write_table_of_contents inside the contents drawer, and
 * write_article_meta hands the access badge to write_access_badge.
 */
#include "vorb-site/components.h"

#include <string>

#include "vorb-site/icons.h"

namespace vorb::site {
namespace {

// Three strokes whose last one is shorter. The menu icon's short stroke starts at the left edge,
// the contents icon's ends at the right.
constexpr std::string_view kMenuIcon =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M4 7h16M4 12h16M4 17h10"></path></svg>)";
constexpr std::string_view kContentsIcon =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M4 7h16M4 12h16M10 17h10"></path></svg>)";

}  // namespace

// The bar holds the project drawer's checkbox and label, then either the contents button or a
// marker. When `entries` is non-empty it is followed by the contents drawer and its backdrop.
void write_mobile_bar(HtmlWriter& w, std::string_view title,
                      const std::vector<core::Section>& entries,
                      const std::optional<std::string>& lang) {
  w.tag("div").cls("vorb-mobile-bar").open();
  // The hidden checkbox carries the accessible name, for example title "Guide" gives "Show Guide
  // pages". The label for it is marked aria-hidden.
  w.tag("input")
      .attr("id", "vorb-nav-toggle")
      .attr("type", "checkbox")
      .attr("aria-label", "Show " + std::string(title) + " pages")
      .attr("aria-controls", "vorb-sidebar")
      .cls("vorb-drawer-toggle vorb-visually-hidden")
      .void_element();
  w.tag("label")
      .attr("for", "vorb-nav-toggle")
      .attr("aria-hidden", "true")
      .cls("vorb-bar-button vorb-nav-button")
      .open();
  w.raw(kMenuIcon);
  w.tag("span").open();
  w.text(title);
  w.close("span");
  w.close("label");
  // The marker stands in for the contents button.
  if (entries.empty()) {
    w.marker();
  } else {
    w.tag("a").attr("href", "#vorb-toc").cls("vorb-bar-button vorb-toc-button").open();
    w.raw("<span>On this page</span>");
    w.raw(kContentsIcon);
    w.close("a");
  }
  w.close("div");

  // A second marker stands in for the whole drawer, so an empty list writes two markers in all.
  // The early return also skips the backdrop.
  if (entries.empty()) {
    w.marker();
    return;
  }
  w.tag("aside")
      .attr("id", "vorb-toc")
      .attr("aria-label", "On this page")
      .cls("vorb-toc-panel")
      .open();
  w.tag("div").cls("vorb-drawer-close").open();
  // Opening and closing work by fragment links: the bar's button targets #vorb-toc, while this
  // link and the backdrop target #vorb-toc-closed.
  w.tag("a")
      .attr("href", "#vorb-toc-closed")
      .attr("title", "Close")
      .attr("aria-label", "Close")
      .cls("vorb-icon-button")
      .open();
  w.tag("svg")
      .attr("viewBox", "0 0 24 24")
      .attr("fill", "none")
      .attr("stroke", "currentColor")
      .attr("stroke-width", "2")
      .attr("stroke-linecap", "round")
      .open();
  w.raw(R"(<path d="M6 6l12 12M18 6L6 18"></path>)");
  w.close("svg");
  w.close("a");
  w.close("div");
  write_table_of_contents(w, entries, lang);
  w.close("aside");
  // The backdrop is out of the tab order and hidden from assistive tech; empty() writes its start
  // and end tags with nothing between.
  w.tag("a")
      .attr("href", "#vorb-toc-closed")
      .attr("aria-hidden", "true")
      .attr("tabindex", "-1")
      .cls("vorb-backdrop vorb-toc-backdrop")
      .empty();
}

// Each entry becomes an `li` whose class carries its level, so level 2 gives "vorb-toc-l2", with a
// link to "#" plus the entry's id.
void write_table_of_contents(HtmlWriter& w, const std::vector<core::Section>& entries,
                             const std::optional<std::string>& lang) {
  if (entries.empty()) {
    w.marker();
    return;
  }
  w.tag("nav").attr("aria-label", "On this page").cls("vorb-toc").open();
  w.raw("<h2>On this page</h2>");
  // The empty fallback of value_or is never written, because attr_if only adds `lang` when a
  // language is given.
  w.tag("ol").attr_if(lang.has_value(), "lang", lang.value_or("")).open();
  for (const core::Section& entry : entries) {
    w.tag("li").cls("vorb-toc-l" + std::to_string(entry.level)).open();
    w.tag("a").attr("href", "#" + entry.id).open();
    // The number sits in its own span before the title, or a marker stands in its place.
    if (entry.number) {
      w.tag("span").cls("vorb-toc-number").open();
      w.text(*entry.number);
      w.close("span");
    } else {
      w.marker();
    }
    w.text(entry.title);
    w.close("a");
    w.close("li");
  }
  // The marker ends the list.
  w.marker();
  w.close("ol");
  w.close("nav");
}

// The notice becomes a note alert with a title paragraph and a message paragraph, and the link is
// optional.
void write_page_banner(HtmlWriter& w, const std::optional<Notice>& notice) {
  if (!notice) {
    w.marker();
    return;
  }
  w.tag("div").attr("role", "note").cls("markdown-alert markdown-alert-note vorb-banner").open();
  w.tag("p").cls("markdown-alert-title").open();
  w.text(notice->title);
  w.close("p");
  w.tag("p").open();
  w.text(notice->message);
  // The blank is a text directly after the message text, so the writer puts a marker between them:
  // "message<!> <a …>".
  if (notice->link) {
    w.text(" ");
    w.tag("a").attr("href", notice->link->href).open();
    w.text(notice->link->label);
    w.close("a");
  } else {
    // The marker stands in for the absent link.
    w.marker();
  }
  w.close("p");
  w.close("div");
}

// `mark_english` picks the heading variant with lang="en". Each item holds a link, then the
// project span or a marker, and a marker ends the list.
void write_backlinks(HtmlWriter& w, const std::vector<Backlink>& backlinks, bool mark_english) {
  if (backlinks.empty()) {
    w.marker();
    return;
  }
  w.tag("aside").attr("aria-labelledby", "vorb-backlinks-title").cls("vorb-backlinks").open();
  w.raw(mark_english ? R"(<h2 id="vorb-backlinks-title" lang="en">Linked from</h2>)"
                     : R"(<h2 id="vorb-backlinks-title">Linked from</h2>)");
  w.tag("ul").open();
  for (const Backlink& link : backlinks) {
    w.tag("li").open();
    w.tag("a").attr("href", link.href).open();
    w.text(link.title);
    w.close("a");
    if (link.project) {
      w.tag("span").cls("vorb-backlink-project").open();
      w.text(*link.project);
      w.close("span");
    } else {
      w.marker();
    }
    w.close("li");
  }
  w.marker();
  w.close("ul");
  w.close("aside");
}

// When none of authors, date, access or tags is present, one marker replaces the whole block.
// Otherwise each of the four slots writes its content or a marker, in this fixed order.
void write_article_meta(HtmlWriter& w, const ArticleView& article) {
  if (article.authors.empty() && !article.date && !article.access && article.tags.empty()) {
    w.marker();
    return;
  }
  w.tag("div").cls("vorb-meta").open();
  if (article.authors.empty()) {
    w.marker();
  } else {
    w.tag("span").cls("vorb-authors").open();
    const std::size_t n = article.authors.size();
    // Names are joined with ", " and the last one with " and ". For three unlinked names A, B and
    // C the adjacent texts gain markers: "<!>A<!>, <!>B<!> and <!>C".
    for (std::size_t i = 0; i < n; ++i) {
      if (i == 0) {
        w.marker();
      } else {
        w.text(i + 1 == n ? " and " : ", ");
      }
      const AuthorLink& author = article.authors[i];
      if (author.href) {
        w.tag("a").attr("href", *author.href).cls("vorb-author").open();
        w.text(author.name);
        w.close("a");
      } else {
        w.text(author.name);
      }
    }
    // The marker ends the author list.
    w.marker();
    w.close("span");
  }
  if (article.date) {
    w.tag("time").attr("datetime", *article.date).open();
    w.text(*article.date);
    w.close("time");
  } else {
    w.marker();
  }
  if (article.access) {
    // The access message becomes the badge's title attribute.
    write_access_badge(w, article.access->level, article.access->message, marks_english(article));
  } else {
    w.marker();
  }
  if (article.tags.empty()) {
    w.marker();
  } else {
    // In a page in another language the list's name is marked English, and its tags hold the
    // page's language again.
    const bool english = marks_english(article);
    // The tags get the page's language back only when the list itself is marked English.
    const std::optional<std::string> lang = english ? article.lang : std::nullopt;
    w.tag("ul").attr("aria-label", "Tags").attr_if(english, "lang", "en").cls("vorb-tags").open();
    for (const std::string& tag : article.tags) {
      // With a base URL each tag links to the base followed by the tag passed through
      // encode_path_segment, and the class sits on the link. Without one, the class moves to the
      // `li`.
      if (article.tag_base_url) {
        w.tag("li").attr_if(lang.has_value(), "lang", lang.value_or("")).open();
        w.tag("a")
            .attr("href", *article.tag_base_url + encode_path_segment(tag))
            .cls("vorb-tag")
            .open();
        w.text(tag);
        w.close("a");
      } else {
        w.tag("li").attr_if(lang.has_value(), "lang", lang.value_or("")).cls("vorb-tag").open();
        w.text(tag);
      }
      w.close("li");
    }
    // The marker ends the tag list.
    w.marker();
    w.close("ul");
  }
  w.close("div");
}

// Each item reads "label: detail", with the detail linked when an href is given. The label and ":
// " are adjacent texts, so a marker falls between them. No marker follows the items; the caller
// writes the list around them.
void write_resource_items(HtmlWriter& w, const std::vector<ResourceLink>& resources) {
  for (const ResourceLink& resource : resources) {
    w.tag("li").open();
    w.text(resource.label);
    w.text(": ");
    if (resource.href) {
      w.tag("a").attr("href", *resource.href).open();
      w.text(resource.detail);
      w.close("a");
    } else {
      w.text(resource.detail);
    }
    w.close("li");
  }
}

}  // namespace vorb::site
