#pragma once

#include <span>
#include <string_view>

namespace vorb::site {

// One file the program carries, under its source name.
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

// The theme's embedded files by group, each in its fixed order. Generated at build time.
struct EmbeddedTheme {
  std::span<const EmbeddedFile> fonts;      // 15
  std::span<const EmbeddedFile> css_parts;  // 9
  std::span<const EmbeddedFile> brand;      // 5
  EmbeddedFile search_script;
  EmbeddedFile install_script;
  EmbeddedFile page_script;               // joined from its parts by the build
  std::span<const EmbeddedFile> islands;  // 10
};

const EmbeddedTheme& embedded_theme();

struct ThemeAssets;

// build_theme_assets over the files of `theme`: the embedded ones, or a test's own.
ThemeAssets assemble_theme(const EmbeddedTheme& theme, std::string_view prefix);

}  // namespace vorb::site
