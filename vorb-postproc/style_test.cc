/*
 * Checks sanitize_style against a table of style values and their expected results, run as one
 * parameterised test per case. It also checks filter_style_declarations on its own, where only
 * whole property names may match.
 */
#include "vorb-postproc/style.h"

#include <gtest/gtest.h>

namespace vorb::postproc {
namespace {

// One input value and what sanitize_style must return for it; nullopt means the whole attribute
// goes.
struct StyleCase {
  const char* value;
  std::optional<std::string> expected;
};

// gtest calls this to print a parameter in failure messages, so a failing case shows its raw style
// value instead of the struct's bytes.
void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.value; }

class SanitizeStyleTest : public testing::TestWithParam<StyleCase> {};

TEST_P(SanitizeStyleTest, KeepsOnlySafeDeclarations) {
  EXPECT_EQ(sanitize_style(GetParam().value), GetParam().expected) << GetParam().value;
}

// Worked case: "  Color : RED ;z-index:9; inset: 0;font-weight:bold" splits at ";" into trimmed
// pieces, drops z-index and inset by their lower-cased names, and joins the rest with "; ".
// "position-anchor" and "inset-block" stay because only exact names are dropped.
// "-webkit-image-set(" goes because it contains "image-set(".
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeStyleTest,
    testing::Values(
        StyleCase{"color: red; position: fixed;", "color: red"},
        StyleCase{"POSITION:absolute", std::nullopt}, StyleCase{"color:red;;", "color:red"},
        StyleCase{"  Color : RED ;z-index:9; inset: 0;font-weight:bold",
                  "Color : RED; font-weight:bold"},
        StyleCase{"position-anchor: --a; inset-block: 0", "position-anchor: --a; inset-block: 0"},
        StyleCase{"", std::nullopt}, StyleCase{" ; ", std::nullopt},
        StyleCase{"color:red\u00A0;\u3000margin:0", "color:red; margin:0"},
        // The theme's custom properties are the build's; an author's own stay.
        StyleCase{"--vorb-space-3: calc(141.67% - 433px)", std::nullopt},
        StyleCase{"color: var(--vorb-link); --VORB-tip-shift:9px; --vorb-x:1;--my-vorb-a: 2",
                  "color: var(--vorb-link); --my-vorb-a: 2"},
        StyleCase{"--vorb: 1; --vorbx: 2", "--vorb: 1; --vorbx: 2"},
        // Anything that can load or run something goes whole.
        StyleCase{"background: URL(x.png)", std::nullopt},
        StyleCase{"width: expression(alert(1))", std::nullopt},
        StyleCase{"x: JavaScript:alert(1)", std::nullopt},
        StyleCase{"-moz-binding: x", std::nullopt}, StyleCase{"behavior: x.htc", std::nullopt},
        StyleCase{"background-image: image-set('x.png' 1x)", std::nullopt},
        StyleCase{"background-image: -webkit-image-set('x.png' 1x)", std::nullopt},
        // Escapes, comments and undecoded references could hide a token or a property.
        StyleCase{"background: u\\72l(x.png)", std::nullopt},
        StyleCase{"\\70osition: fixed", std::nullopt},
        StyleCase{"position/**/: fixed", std::nullopt},
        StyleCase{"color: red /* ; */", std::nullopt},
        StyleCase{"background: url&lpar;x.png)", std::nullopt},
        StyleCase{"background: url&#40;x.png)", std::nullopt}));

// " position " has no colon, so its whole trimmed piece is taken as the name and dropped. "zindex"
// is not "z-index" and stays.
TEST(FilterStyleDeclarations, DropsWholePropertyNamesOnly) {
  using V = std::vector<std::string>;
  EXPECT_EQ(filter_style_declarations("a:1;position:x;b"), (V{"a:1", "b"}));
  EXPECT_EQ(filter_style_declarations(" position ;zindex:1"), V{"zindex:1"});
  EXPECT_EQ(filter_style_declarations(";;"), V{});
}

}  // namespace
}  // namespace vorb::postproc
