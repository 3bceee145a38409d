/*
 * Checks a finished build manifest and gathers every problem as text instead of stopping at the
 * first one. validate_manifest runs schema and slug, then assets, pages, glossary and navigation,
 * in that order, so the message order is fixed. Page asset references are checked against the
 * asset set built first, and navigation is checked against the page paths collected in the page
 * loop. format_manifest_error joins the list into one line, and ManifestError keeps both that text
 * and the list.
 */
#include "vorb-core/manifest.h"

#include <string_view>
#include <unordered_set>

#include "vorb-base/unicode.h"
#include "vorb-core/relative_path.h"

namespace vorb::core {
namespace {

// Backticks keep empty or spaced values visible, as in "asset ``: path is empty".
std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

}  // namespace

// Recursion reaches every depth, and the set drops repeats. The views point into `items`, so
// `items` must outlive `paths`.
void collect_nav_paths(const std::vector<NavItem>& items, std::set<std::string_view>& paths) {
  for (const NavItem& item : items) {
    if (item.path) paths.insert(*item.path);
    collect_nav_paths(item.children, paths);
  }
}

std::vector<std::string> validate_manifest(const Manifest& manifest) {
  std::vector<std::string> problems;
  if (manifest.schema != kManifestSchema) {
    problems.push_back("schema " + std::to_string(manifest.schema) +
                       " is not supported (expected " + std::to_string(kManifestSchema) + ")");
  }
  if (!is_valid_slug(manifest.project)) {
    problems.push_back("project " + quoted(manifest.project) + " is not a valid slug");
  }

  // The sets hold views into the manifest's own strings. A failed insert reports each extra copy,
  // so three "a.png" entries give two messages.
  std::unordered_set<std::string_view> asset_paths;
  asset_paths.reserve(manifest.assets.size());
  for (const Asset& asset : manifest.assets) {
    if (auto error = check_relative_path(asset.path)) {
      problems.push_back("asset " + quoted(asset.path) + ": " +
                         std::string(format_relative_path_error(*error)));
    }
    if (!asset_paths.insert(asset.path).second) {
      problems.push_back("asset " + quoted(asset.path) + " is listed twice");
    }
  }

  std::unordered_set<std::string_view> page_paths;
  std::unordered_set<std::string_view> page_files;
  page_paths.reserve(manifest.pages.size());
  page_files.reserve(manifest.pages.size());
  for (const PageEntry& page : manifest.pages) {
    // An empty path is the root index, so the relative-path check is skipped. It still takes part
    // in the duplicate check, so a second root page is reported.
    if (!page.path.empty()) {
      if (auto error = check_relative_path(page.path)) {
        problems.push_back("page " + quoted(page.path) + ": " +
                           std::string(format_relative_path_error(*error)));
      }
    }
    if (!page_paths.insert(page.path).second) {
      problems.push_back("page " + quoted(page.path) + " is listed twice");
    }
    // The .html test runs only when the path itself is valid, so each bad file gives one message.
    // ends_with is case-sensitive, so "up.HTML" is refused.
    if (auto error = check_relative_path(page.file)) {
      problems.push_back("page file " + quoted(page.file) + ": " +
                         std::string(format_relative_path_error(*error)));
    } else if (!page.file.ends_with(".html")) {
      problems.push_back("page file " + quoted(page.file) + " is not .html");
    }
    if (!page_files.insert(page.file).second) {
      problems.push_back("page file " + quoted(page.file) + " is listed twice");
    }
    // Every reference is checked separately, so an asset referenced twice is reported twice if it
    // is missing.
    for (const std::string& asset : page.assets) {
      if (!asset_paths.contains(asset)) {
        problems.push_back("page " + quoted(page.path) + " references missing asset " +
                           quoted(asset));
      }
    }
    for (const std::string& problem : validate_grants(page.info.access.grants)) {
      problems.push_back("page " + quoted(page.path) + ": " + problem);
    }
  }

  std::unordered_set<std::string_view> glossary_keys;
  glossary_keys.reserve(manifest.glossary.size());
  for (const GlossaryTerm& term : manifest.glossary) {
    // A whitespace-only key counts as empty. Empty keys never enter the set, so they are not also
    // reported as duplicates. Keys compare case-sensitively, so "kl" and "KL" can coexist.
    if (base::trim_white_space(term.key).empty()) {
      problems.push_back("a glossary term has an empty key");
    } else if (!glossary_keys.insert(term.key).second) {
      problems.push_back("glossary term " + quoted(term.key) + " is listed twice");
    }
  }

  // An ordered set sorts the missing-page messages and reports each path only once, however often
  // navigation repeats it.
  std::set<std::string_view> nav_paths;
  collect_nav_paths(manifest.nav, nav_paths);
  for (std::string_view path : nav_paths) {
    if (!page_paths.contains(path)) {
      problems.push_back("navigation links to missing page " + quoted(path));
    }
  }
  return problems;
}

std::string format_manifest_error(const std::vector<std::string>& problems) {
  std::string text = "invalid manifest: ";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += "; ";
    text += problems[i];
  }
  return text;
}

// The message is built from `problems` before the vector is moved into the member.
ManifestError::ManifestError(std::vector<std::string> problems)
    : base::ChainedError(format_manifest_error(problems)), problems_(std::move(problems)) {}

}  // namespace vorb::core
