/*
 * Assembles the ArticleView for one page from its manifest entry, a PageIndex and the already
 * rendered body. build_article_view copies the page's own metadata and filters its sections into a
 * table of contents. It asks the index for backlinks, neighbour links and URLs, and the visibility
 * filter limits which pages can appear as backlinks or neighbours. The manifest overload only
 * builds a PageIndex and delegates to the index overload.
 */
#include "vorb-site/article_view.h"

#include <algorithm>

#include "vorb-core/page_language.h"
#include "vorb-postproc/clobbering.h"
#include "vorb-site/site_ids.h"

namespace vorb::site {
namespace {

// A page without a title is shown by its path.
std::string page_title(const core::PageEntry& page) { return page.info.title.value_or(page.path); }

// A neighbour path the index cannot find yields no link rather than an error.
std::optional<PageLink> neighbour(const PageIndex& index, std::string_view path) {
  const core::PageEntry* page = index.find(path);
  if (!page) return std::nullopt;
  return PageLink{page_title(*page), index.url(page->path)};
}

std::string_view tier_label(core::Tier tier) {
  switch (tier) {
    case core::Tier::Public:
      return "Public";
    case core::Tier::Internal:
      return "Internal";
    case core::Tier::Private:
      break;
  }
  return "Private";
}

// There is no note when the page sets no tier or sets the project's tier. A page tier that orders
// before the project's is called wider access, and one after it narrower.
std::optional<AccessNote> access_note(const core::Manifest& manifest, const core::PageEntry& page) {
  const std::optional<core::Tier> own = page.info.access.tier;
  const core::Tier project = manifest.access.tier;
  if (!own || *own == project) return std::nullopt;
  const std::string_view word = *own < project ? "wider" : "narrower";
  AccessNote note;
  note.message = "This page is " + std::string(core::format_tier(*own)) +
                 "; the rest of the project is " + std::string(core::format_tier(project)) + " (" +
                 std::string(word) + " access)";
  note.label = std::string(tier_label(*own));
  note.level = std::string(core::format_tier(*own));
  return note;
}

// Pages that link to `page`, in navigation order, then by path.
std::vector<Backlink> backlinks(const PageIndex& index, const core::PageEntry& page,
                                const PageFilter& visible) {
  // Pages outside navigation take the largest position, so they sort after every navigated page
  // and among themselves by path.
  constexpr std::size_t kNotInNav = static_cast<std::size_t>(-1);
  std::vector<std::pair<std::size_t, const core::PageEntry*>> linking;
  for (const core::PageEntry* other : index.linking(page.path)) {
    if (other->path == page.path) continue;
    if (!visible(other->path)) continue;
    linking.emplace_back(index.nav_position(other->path).value_or(kNotInNav), other);
  }
  std::sort(linking.begin(), linking.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->path < b.second->path;
  });
  std::vector<Backlink> out;
  for (const auto& [_, other] : linking) {
    // These backlinks come from one index and carry no project label.
    out.push_back({page_title(*other), index.url(other->path), std::nullopt});
  }
  return out;
}

}  // namespace

ArticleView build_article_view(const core::Manifest& manifest, std::string_view base,
                               const core::PageEntry& page, std::string body,
                               const PageFilter& visible) {
  return build_article_view(PageIndex(manifest, base), page, std::move(body), visible);
}

ArticleView build_article_view(const PageIndex& index, const core::PageEntry& page,
                               std::string body, const PageFilter& visible) {
  const core::Manifest& manifest = index.manifest();
  const core::PageInfo& info = page.info;
  ArticleView view;
  view.title = page_title(page);
  for (const std::string& author : info.authors) view.authors.push_back({author, std::nullopt});
  view.tags = info.tags;
  // A heading whose id the served page lacks (`check` warns about it) has nothing to link to.
  for (const core::Section& section : info.sections) {
    // A section qualifies only at levels 2 to 4, and only when drops_heading_id reports against
    // kSiteIds that its id is kept.
    if (section.level >= 2 && section.level <= 4 &&
        !postproc::drops_heading_id(section.id, kSiteIds)) {
      view.toc.push_back(section);
    }
  }
  view.body = std::move(body);
  view.backlinks = backlinks(index, page, visible);
  view.subtitle = info.subtitle;
  view.description = info.description;
  view.date = info.date;
  view.access = access_note(manifest, page);

  // Neighbours are taken from the visible navigation entries, so a hidden page in between is
  // skipped. A page that is not in that list gets neither prev nor next.
  const std::vector<std::string_view> entries = collect_nav_entries(manifest.nav, visible);
  const auto at = std::find(entries.begin(), entries.end(), page.path);
  if (at != entries.end()) {
    if (at != entries.begin()) view.prev = neighbour(index, *(at - 1));
    if (at + 1 != entries.end()) view.next = neighbour(index, *(at + 1));
  }
  view.has_islands = !info.islands.empty();
  // A lang that is_language_tag rejects is dropped, and the article then carries none.
  if (info.lang && core::is_language_tag(*info.lang)) view.lang = info.lang;
  view.dir = core::page_direction(info);
  return view;
}

bool marks_english(const ArticleView& article) {
  return article.lang && !core::is_english_language(*article.lang);
}

}  // namespace vorb::site
