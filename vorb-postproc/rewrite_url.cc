/*
 * Sorts a URL with classify_url and resolves relative ones against the build's link index,
 * recording warnings, linked pages and used assets in the IngestState.
 */
#include "vorb-postproc/rewrite_url.h"

#include "vorb-postproc/text.h"

namespace vorb::postproc {

std::optional<std::string> rewrite_url(IngestState& state, std::string_view value, UrlKind kind) {
  const IngestOptions& options = state.options;
  UrlTarget target = classify_url(value, options.page, kind);
  if (target.is<UrlTarget::Fragment>() || target.is<UrlTarget::External>() ||
      target.is<UrlTarget::Absolute>()) {
    return std::string(value);
  }
  if (target.is<UrlTarget::Outside>()) {
    state.warn("`" + std::string(value) + "` points outside the project");
    return "#";
  }
  if (target.is<UrlTarget::Unsafe>()) {
    state.warn("removed unsafe URL `" + shorten_for_message(value) + "`");
    return std::nullopt;
  }

  const auto& [path, suffix] = std::get<UrlTarget::Relative>(target.value);
  // Each page candidate of the path is tried in turn, and the first one the index knows wins.
  for (const std::string& candidate : page_candidates(path)) {
    if (const auto page = options.links.lookup_page(candidate)) {
      // Only links record the page; a file URL that names a page is rewritten but not recorded.
      if (kind == UrlKind::Link) state.links.emplace(*page);
      return std::string(options.base) + percent_encode_path(*page) + suffix;
    }
  }
  if (const auto asset = options.links.lookup_asset(path)) {
    state.assets.emplace(path);
    std::string out = std::string(options.base) + percent_encode_path(path) + "?v=";
    out.append(asset->hash);
    // An existing query joins the stamp with '&' rather than a second '?': "fig.png?raw=1#x"
    // becomes "/p/demo/fig.png?v=ffffffff&raw=1#x".
    if (suffix.starts_with('?')) {
      out += '&';
      out.append(suffix, 1);
    } else {
      out += suffix;
    }
    return out;
  }
  state.warn("broken " + std::string(kind == UrlKind::Link ? "link target" : "file") + " `" +
             std::string(value) + "`: not in the build");
  return std::string(options.base) + percent_encode_path(path) + suffix;
}

}  // namespace vorb::postproc
