/*
 * Assembles the theme's served files and their addresses from the embedded theme. Fonts are stored
 * under "fonts/" and addressed with a "?v=" content hash. The style sheet parts are joined, their
 * font references are rewritten to those addresses, and the result is stored under a name hashed
 * from the final text. Maths font files are read from that text, brand files and the three scripts
 * get hashed names, and islands keep their own names. Every address is prefixed with `prefix`,
 * while the keys of `files` are not. build_site_context copies the addresses into the SiteContext,
 * and favicon_asset maps the ico address back to its file.
 */
#include "vorb-site/theme.h"

#include <utility>

#include "vorb-base/digest.h"
#include "vorb-site/theme_files.h"

namespace vorb::site {
namespace {

constexpr std::string_view kScriptType = "text/javascript; charset=utf-8";
// The loader's address is built from this fixed name, not from a hash computed here, and it points
// at the island stored under that name.
constexpr std::string_view kIslandLoader = "loader.Czw4NhZy.js";

std::string_view brand_content_type(std::string_view extension) {
  if (extension == "svg") return "image/svg+xml";
  if (extension == "png") return "image/png";
  // Any extension other than svg or png is served as an icon.
  return "image/x-icon";
}

// Replaces every occurrence of `from` in `text` by `to`.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again: replacing "a" by "aa" in "aa" gives "aaaa".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string short_content_hash(std::string_view bytes) {
  // The first eight hex characters of the BLAKE3 digest of the bytes.
  return base::blake3_hex(bytes).substr(0, 8);
}

ThemeAssets build_theme_assets(std::string_view prefix) {
  return assemble_theme(embedded_theme(), prefix);
}

ThemeAssets assemble_theme(const EmbeddedTheme& embedded, std::string_view prefix) {
  const std::string base(prefix);
  ThemeAssets theme;

  std::vector<std::pair<std::string_view, std::string>> font_addresses;
  for (const EmbeddedFile& font : embedded.fonts) {
    const std::string path = "fonts/" + std::string(font.name);
    // The address carries the hash as a query, for example "fonts/x.woff2?v=1a2b3c4d", while the
    // stored key stays "fonts/x.woff2", so the path is stable and the address changes with the
    // content.
    font_addresses.emplace_back(font.name, path + "?v=" + short_content_hash(font.bytes));
    theme.files.emplace(path, ThemeAsset{std::string(font.bytes), "font/woff2"});
  }

  std::string css = "/* Vorb Hub theme (web/design). */\n";
  for (const EmbeddedFile& part : embedded.css_parts) {
    std::string text(part.bytes);
    for (const auto& [name, address] : font_addresses) {
      // Only the exact form url("fonts/NAME") with double quotes is rewritten.
      replace_all(text, "url(\"fonts/" + std::string(name) + "\")", "url(\"" + address + "\")");
    }
    css += "\n/* " + std::string(part.name) + " */\n" + text;
  }
  // The name is hashed after the font rewriting, so a changed font also changes the style sheet's
  // name.
  const std::string css_name = "vorb." + short_content_hash(css) + ".css";
  theme.stylesheet_url = base + css_name;
  // The maths font addresses are read from the final text, so they already carry the "?v=" hash;
  // only the prefix is added here.
  theme.math_fonts = read_math_font_files(css);
  for (MathFontFile& file : theme.math_fonts) file.url = base + file.url;
  theme.files.emplace(css_name, ThemeAsset{std::move(css), "text/css; charset=utf-8"});

  std::vector<std::pair<std::string_view, std::string>> brand_addresses;
  for (const EmbeddedFile& file : embedded.brand) {
    const auto dot = file.name.rfind('.');
    const std::string_view stem = file.name.substr(0, dot);
    const std::string_view extension = file.name.substr(dot + 1);
    // For example "favicon.svg" is stored as "favicon.<hash>.svg", with the hash inserted before
    // the extension.
    const std::string hashed =
        std::string(stem) + "." + short_content_hash(file.bytes) + "." + std::string(extension);
    brand_addresses.emplace_back(file.name, base + hashed);
    theme.files.emplace(hashed, ThemeAsset{std::string(file.bytes), brand_content_type(extension)});
  }
  const auto brand_url = [&](std::string_view name) {
    for (const auto& [file, address] : brand_addresses) {
      if (file == name) return address;
    }
    // A name that is not among the brand files yields an empty address.
    return std::string();
  };

  const auto add_script = [&](std::string_view stem, const EmbeddedFile& file) {
    // For example "search.<hash>.js", stored without the prefix and returned with it.
    const std::string name = std::string(stem) + "." + short_content_hash(file.bytes) + ".js";
    theme.files.emplace(name, ThemeAsset{std::string(file.bytes), kScriptType});
    return base + name;
  };
  theme.search_script_url = add_script("search", embedded.search_script);
  theme.install_script_url = add_script("install", embedded.install_script);
  theme.page_script_url = add_script("page", embedded.page_script);

  for (const EmbeddedFile& island : embedded.islands) {
    theme.files.emplace("islands/" + std::string(island.name),
                        ThemeAsset{std::string(island.bytes), kScriptType});
  }
  theme.island_loader_url = base + "islands/" + std::string(kIslandLoader);

  theme.icon_svg_url = brand_url("favicon.svg");
  theme.icon_ico_url = brand_url("favicon.ico");
  theme.touch_icon_url = brand_url("apple-touch-icon.png");
  // Only these two fonts are preloaded; their addresses from font_addresses have no prefix yet, so
  // the base is prepended.
  for (const std::string_view preloaded :
       {"roboto-latin-wght-normal.woff2", "roboto-slab-latin-600-normal.woff2"}) {
    for (const auto& [name, address] : font_addresses) {
      if (name == preloaded) theme.font_preload_urls.push_back(base + address);
    }
  }
  return theme;
}

SiteContext build_site_context(SiteOptions options) {
  SiteContext site;
  site.theme = build_theme_assets(kThemePrefix);
  site.site_name = std::move(options.site_name);
  site.home_url = "/";
  site.version = VORB_VERSION;
  site.stylesheet_url = site.theme.stylesheet_url;
  site.icon_svg_url = site.theme.icon_svg_url;
  site.icon_ico_url = site.theme.icon_ico_url;
  site.touch_icon_url = site.theme.touch_icon_url;
  site.font_preload_urls = site.theme.font_preload_urls;
  site.island_loader_url = site.theme.island_loader_url;
  site.page_script_url = site.theme.page_script_url;
  site.reload_script_url = std::move(options.reload_script_url);
  // The search script address is left unset in preview.
  if (!options.preview) site.search_script_url = site.theme.search_script_url;
  site.preview = options.preview;
  return site;
}

const ThemeAsset& favicon_asset(const SiteContext& site) {
  std::string_view url = site.theme.icon_ico_url;
  const auto slash = url.rfind('/');
  // `files` keys have no prefix, so only the last path segment of the address is looked up, for
  // example "favicon.<hash>.ico".
  if (slash != std::string_view::npos) url.remove_prefix(slash + 1);
  // Dereferences the lookup, so the brand files must include favicon.ico.
  return site.theme.files.find(url)->second;
}

}  // namespace vorb::site
