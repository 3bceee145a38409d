#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-site/math_fonts.h"

namespace vorb::site {

// One served theme file.
struct ThemeAsset {
  std::string body;               // the file's bytes
  std::string_view content_type;  // static text
};

// The theme as built for one URL prefix: the addresses the pages use and every served file, keyed
// by its path below the prefix (no query part).
struct ThemeAssets {
  std::string stylesheet_url;
  std::string icon_svg_url;
  std::string icon_ico_url;
  std::string touch_icon_url;
  std::vector<std::string> font_preload_urls;
  std::vector<MathFontFile> math_fonts;  // the maths font's files, with their full addresses
  std::string search_script_url;
  std::string install_script_url;
  std::string page_script_url;
  std::string island_loader_url;
  std::map<std::string, ThemeAsset, std::less<>> files;
};

// What the caller of build_site_context decides.
struct SiteOptions {
  std::string site_name;
  std::optional<std::string> reload_script_url;
  bool preview = false;
};

// The site-wide input of every page view. Immutable once built; safe to share between threads.
struct SiteContext {
  ThemeAssets theme;
  std::string site_name;
  std::string home_url;
  std::string version;
  std::string stylesheet_url;
  std::string icon_svg_url;
  std::string icon_ico_url;
  std::string touch_icon_url;
  std::vector<std::string> font_preload_urls;
  std::string island_loader_url;
  std::string page_script_url;  // drawers, menus, tooltips, scroll boxes, roots: on every page
  std::optional<std::string> reload_script_url;
  std::optional<std::string> search_script_url;  // absent in the preview
  bool preview = false;
};

// The URL prefix under which the theme's files are served.
inline constexpr std::string_view kThemePrefix = "/_vorb/theme/";

// The first 8 lower-case hexadecimal digits of the BLAKE3 digest of `bytes`.
std::string short_content_hash(std::string_view bytes);

// Assembles the embedded theme for `prefix` (ending in "/"): the stylesheet from its parts with
// font addresses carrying their hash, hashed brand and script names, and the 34 served files.
ThemeAssets build_theme_assets(std::string_view prefix);

// The site context over the theme built for kThemePrefix.
SiteContext build_site_context(SiteOptions options);

// The ICO icon that `site.icon_ico_url` names; always present.
const ThemeAsset& favicon_asset(const SiteContext& site);

}  // namespace vorb::site
