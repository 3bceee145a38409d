#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-site/chrome.h"
#include "vorb-site/html_writer.h"
#include "vorb-site/theme.h"

namespace vorb::site {

// A view of the text in `text`, or none.
inline std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// What a page view gives the document frame.
struct PageFrame {
  std::string title;  // the document title text
  std::optional<std::string_view> description;
  bool with_islands = false;
  // Fonts the page's own content draws with (the maths font's files its formulas need), preloaded
  // after the site's.
  std::vector<std::string_view> font_preload_urls;
  std::optional<std::string_view> header_section;
  DeferredView main;  // the page's main part
};

// The complete document: doctype, head with the theme's files, skip link, header, main part,
// footer and, in a watching preview, the reload script.
std::string render_document(const SiteContext& site, const ChromeContext& chrome,
                            const PageFrame& page);

}  // namespace vorb::site
