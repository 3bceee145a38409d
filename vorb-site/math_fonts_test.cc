#include "vorb-site/math_fonts.h"

#include <gtest/gtest.h>

#include "vorb-site/theme.h"

namespace vorb::site {
namespace {

using Indexes = std::vector<size_t>;

constexpr std::string_view kCss = R"(@font-face {
  font-family: "Roboto";
  src: url("fonts/roboto.woff2") format("woff2");
}
@font-face {
  font-family: "STIX Two Math";
  font-display: swap;
  src: url("fonts/main.woff2?v=1") format("woff2");
  unicode-range: U+0020-007E, U+2200-22FF,
    U+1D434-1D467;
}
@font-face {
  font-family: "STIX Two Math Root";
  src: url("fonts/root.woff2") format("woff2");
  unicode-range: U+0020, U+221A;
}
@font-face {
  font-family: "STIX Two Math";
  src: url("fonts/bold.woff2") format("woff2");
  unicode-range: U+1D400-1D433;
}
@font-face {
  font-family: "STIX Two Math";
  src: local("STIX Two Math");
}
@font-face {
  font-family: "STIX Two Math Line Root";
  src: url("fonts/line-root.woff2") format("woff2");
  unicode-range: U+0020, U+221A;
}
)";

TEST(MathFonts, ReadsTheMathsFacesOfTheStylesheet) {
  const std::vector<MathFontFile> files = read_math_font_files(kCss);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].family, "STIX Two Math");
  EXPECT_EQ(files[0].url, "fonts/main.woff2?v=1");
  EXPECT_EQ(files[0].ranges, (std::vector<std::pair<char32_t, char32_t>>{
                                 {0x20, 0x7E}, {0x2200, 0x22FF}, {0x1D434, 0x1D467}}));
  EXPECT_EQ(files[1].family, "STIX Two Math Root");
  EXPECT_EQ(files[2].url, "fonts/bold.woff2");
  EXPECT_EQ(files[3].family, "STIX Two Math Line Root");
}

TEST(MathFonts, FilesTheFormulasOfAPageDraw) {
  const std::vector<MathFontFile> files = read_math_font_files(kCss);
  const std::pair<std::string_view, Indexes> cases[] = {
      {"<p>No maths: x + y, 𝐀</p>", {}},
      {"<p>𝐀 <math><mi>x</mi></math></p>", {0}},
      // A bold letter written as a character or as a reference.
      {"<math display=\"block\"><mi>𝐀</mi></math>", {2}},
      {"<math><mi>&#x1D400;</mi><mo>&#8704;</mo></math>", {0, 2}},
      // The TeX source is not drawn; text after the formula is not maths.
      {"<math><semantics><mi>x</mi><annotation encoding=\"application/x-tex\">\\mathbf{A}"
       "𝐀</annotation></semantics></math>𝐀",
       {0}},
      // A root drawn from a radical face of its own, by its class (and no other class).
      {"<math><msqrt class=\"mathml-short-root\"><mi>x</mi></msqrt></math>", {0, 1}},
      {"<math><mroot class=\"a mathml-line-root\"><mi>x</mi><mn>3</mn></mroot></math>", {0, 3}},
      {"<math><msqrt class=\"mathml-short-rooted\"><mi>x</mi></msqrt></math>", {0}},
      {"<p class=\"mathml-short-root\">x</p>", {}},
      // An empty formula draws nothing; nor does a formula only of characters no file holds.
      {"<math display=\"block\"/><p>𝐀</p><math><mi>&#x4E00;</mi></math>", {}},
      // A formula cut off at the end of the page still counts.
      {"<mathx>𝐀</mathx><math><mi>𝐀", {2}},
  };
  for (const auto& [html, want] : cases) EXPECT_EQ(math_fonts_drawn(files, html), want) << html;
}

// The theme's own stylesheet: every maths file it serves is read, with its full address, and each
// radical face is the one its roots' rule names.
TEST(MathFonts, TheThemesFiles) {
  const ThemeAssets theme = build_theme_assets("/t/");
  const std::string& css = theme.files.find(theme.stylesheet_url.substr(3))->second.body;
  ASSERT_GE(theme.math_fonts.size(), 3u);
  size_t radicals = 0;
  for (const MathFontFile& file : theme.math_fonts) {
    ASSERT_TRUE(file.url.starts_with("/t/fonts/stix-two-math")) << file.url;
    const std::string served = file.url.substr(3, file.url.find('?') - 3);
    EXPECT_TRUE(theme.files.contains(served)) << served;
    const std::string_view cls = radical_class(file.family);
    if (file.family == "STIX Two Math") {
      EXPECT_FALSE(file.ranges.empty()) << file.url;
      continue;
    }
    ASSERT_FALSE(cls.empty()) << file.family;
    ++radicals;
    EXPECT_NE(css.find(std::string(":is(msqrt, mroot).") + std::string(cls) +
                       " {\n  font-family: \"" + file.family + "\""),
              std::string::npos)
        << file.family;
  }
  EXPECT_EQ(radicals, 2u);
}

}  // namespace
}  // namespace vorb::site
