// Page, file and notice answers of the preview: every page is read from the current build and run
// through the sanitising passes on each request, so the reader sees what the hub would show.

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-cli/preview/routes.h"
#include "vorb-postproc/ingest.h"
#include "vorb-postproc/link_index.h"
#include "vorb-render/pipeline.h"
#include "vorb-site/site.h"

namespace vorb::cli {
namespace {

// Builds the URL prefix that every page link, redirect and notice link of the project starts from:
// project "docs" gives "/p/docs/".
std::string project_base(std::string_view project) { return "/p/" + std::string(project) + "/"; }

// A page filter that accepts every path, handed to the sidebar and article views so that the
// preview lists every page of the build.
bool every_page(std::string_view) { return true; }

// The project's own tier as the landing page's access note.
site::AccessNote tier_note(core::Tier tier) {
  // Private breaks out instead of returning, so the final return covers both Private and any tier
  // value outside the three cases.
  switch (tier) {
    case core::Tier::Public:
      return {"Anyone can read this", "Public", "public"};
    case core::Tier::Internal:
      return {"Vorb team members can read this", "Internal", "internal"};
    case core::Tier::Private:
      break;
  }
  return {"People with access to the repository can read this", "Private", "private"};
}

// Serves an asset from the build's assets directory. A file that cannot be opened gives a bare 404
// with no content type and no notice page.
HttpResponse build_file_response(const PreviewBuild& build, const core::Asset& asset) {
  HttpResponse response;
  response.shared = SharedBody::open(build.out_dir / "assets" / asset.path);
  if (!response.shared) {
    response.status = 404;
    return response;
  }
  std::string type(site::guess_content_type(asset.path));
  response.headers.emplace_back("content-type", type);
  // These comparisons must match the exact strings that guess_content_type returns. The "sandbox"
  // policy keeps scripts in SVG and HTML assets from running with the preview's origin, and HTML
  // is also sent as an attachment so that it downloads instead of rendering.
  if (type == "image/svg+xml" || type == "text/html; charset=utf-8") {
    response.headers.emplace_back("content-security-policy", "sandbox");
  }
  if (type == "text/html; charset=utf-8") {
    response.headers.emplace_back("content-disposition", "attachment");
  }
  return response;
}

}  // namespace

// The reference has the form "project/target" and is split at its first slash; with no slash the
// target is empty. For example "docs/guide/intro" gives project "docs" and target "guide/intro". A
// reference to any other project resolves to nothing.
std::optional<postproc::RefTarget> resolve_preview_ref(const site::PageIndex& pages,
                                                       std::string_view reference) {
  size_t slash = reference.find('/');
  std::string_view project = reference.substr(0, slash);
  std::string_view target =
      slash == std::string_view::npos ? std::string_view() : reference.substr(slash + 1);
  if (project != pages.manifest().project) return std::nullopt;
  auto link = site::resolve_page_link(pages, target);
  if (!link) return std::nullopt;
  return postproc::RefTarget{std::move(link->href), std::move(link->label)};
}

// page_path must be a key of build.pages, or a ChainedError is thrown. The fragment is read from
// disk, ingested, and then has its references resolved before the chrome, sidebar and article are
// assembled.
std::string render_preview_page(const site::SiteContext& site, const HttpRequest& request,
                                const PreviewBuild& build, std::string_view request_path,
                                std::string_view page_path) {
  const core::Manifest& manifest = build.manifest;
  const core::PageEntry* page = build.pages.find(page_path);
  if (page == nullptr) throw base::ChainedError("no page `" + std::string(page_path) + "`");
  std::string base = project_base(manifest.project);
  std::string fragment = base::read_utf8_file(build.out_dir / "pages" / page->file);

  postproc::IngestOptions options{base, page->file, build.links, render::kFrameHosts,
                                  site::kSiteIds};
  std::string html = base::with_context(
      page->source, [&] { return postproc::ingest_page(fragment, options).html; });
  html = postproc::resolve_refs(html, [&build](std::string_view reference) {
    return resolve_preview_ref(build.pages, reference);
  });

  site::ChromeContext chrome = read_chrome_context(request, request_path);
  // Stamps the chrome with the digest of the build that produced this page.
  chrome.build = build.digest;
  site::SidebarView sidebar = site::build_sidebar(build.pages, page->path, every_page);
  site::ArticleView article =
      site::build_article_view(build.pages, *page, std::move(html), every_page);
  // The empty path is the project's root page. It gets the landing layout with cards and the
  // manifest's access tier note; every other page gets the article layout.
  if (page->path.empty()) {
    sidebar.cards = site::landing_cards(sidebar.nav, build.pages);
    article.access = tier_note(manifest.access.tier);
    return site::render_landing_page(site, chrome, sidebar, article);
  }
  return site::render_article_page(site, chrome, sidebar, article);
}

HttpResponse notice_response(const PreviewState& state, const HttpRequest& request,
                             std::string_view request_path, int status, std::string title,
                             std::string message) {
  site::Notice notice{std::move(title), std::move(message), std::nullopt};
  site::ChromeContext chrome = read_chrome_context(request, request_path);
  chrome.build = "";  // none: any build that a tab hears of is news
  if (auto build = current_build(state)) {
    notice.link =
        site::NoticeLink{project_base(build->manifest.project), "Back to " + build->manifest.title};
    chrome.build = build->digest;
  }
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("content-type", "text/html; charset=utf-8");
  response.body = site::render_notice_page(state.site, chrome, notice);
  return response;
}

// Checks run in this order: no build gives 503, another project gives 404, then a page match
// (after trailing slashes are stripped), then an asset match, and finally a 404 notice.
HttpResponse preview_response(const PreviewState& state, const HttpRequest& request,
                              std::string_view project, std::string_view path) {
  // The chrome's page path is the path as received: percent-encoded, ready to go back to.
  const std::string request_path = request.target.substr(0, request.target.find('?'));
  auto build = current_build(state);
  if (!build) {
    return notice_response(state, request, request_path, 503, "No build yet",
                           "The first build failed or is still running.");
  }
  const core::Manifest& manifest = build->manifest;
  if (project != manifest.project) {
    return notice_response(state, request, request_path, 404,
                           "Other projects are not in this preview",
                           "This preview only serves `" + manifest.project +
                               "`. Links to other projects work on the hub.");
  }
  std::string_view stripped = path;
  while (stripped.ends_with('/')) stripped.remove_suffix(1);
  if (build->pages.find(stripped) != nullptr) {
    // A page reached with trailing slashes is sent to its canonical URL. A 308 makes the client
    // repeat the same method.
    if (stripped.size() != path.size()) {
      HttpResponse response;
      response.status = 308;
      response.headers.emplace_back("location", site::page_url(project_base(project), stripped));
      return response;
    }
    try {
      HttpResponse response;
      response.body = render_preview_page(state.site, request, *build, request_path, stripped);
      response.headers.emplace_back("content-type", "text/html; charset=utf-8");
      response.headers.emplace_back("content-security-policy", std::string(page_policy()));
      return response;
    } catch (const base::ChainedError& e) {
      return notice_response(state, request, request_path, 500, "Could not render this page",
                             e.display());
    }
  }
  // Assets are matched against the unstripped path, so "logo.png/" matches no asset.
  for (const auto& asset : manifest.assets) {
    if (asset.path == path) return build_file_response(*build, asset);
  }
  return notice_response(state, request, request_path, 404, "Page not found",
                         "No page or file `" + std::string(path) + "` in this build.");
}

}  // namespace vorb::cli
