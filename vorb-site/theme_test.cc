/*
 * Checks the theme that build_theme_assets and assemble_theme produce: each embedded file is
 * served under its expected path and content type, hashed names and font query strings carry
 * short_content_hash of the file they name, and every address a page uses resolves to a served
 * file. FakeTheme drives assemble_theme with tiny inputs, so one file can be changed at a time to
 * see which names move. selector_names scans a style sheet's rule preludes. The last tests use it
 * to require each styled class to be the build's or a listed author class, and each styled id to
 * be one of kSiteIds. The real theme is built once and shared by every test that reads it.
 */
#include "vorb-site/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string_view>
#include <vector>

#include "vorb-base/digest.h"
#include "vorb-postproc/reserved.h"
#include "vorb-site/site_ids.h"
#include "vorb-site/theme_files.h"

namespace vorb::site {
namespace {

// Built on first use and kept for the whole run, so the tests that read the real theme hash and
// assemble it only once. Initialisation of a function-local static is thread-safe.
const ThemeAssets& theme() {
  static const ThemeAssets assets = build_theme_assets("/_vorb/theme/");
  return assets;
}

// regex_match has to match the whole text, so a longer run or an upper-case digit fails.
bool is_short_hash(const std::string& text) {
  return std::regex_match(text, std::regex("[0-9a-f]{8}"));
}

TEST(ThemeAssets, ServesEveryFileWithItsType) {
  // Copied into a map with std::string values so that operator[] below yields an empty type for a
  // missing path, which EXPECT_EQ then reports as a mismatch rather than a crash.
  std::map<std::string, std::string> types;
  for (const auto& [path, asset] : theme().files) types[path] = std::string(asset.content_type);
  // 4 body fonts and 13 files of the maths font, the stylesheet, 5 brand files, 3 scripts and 10
  // island bundles.
  ASSERT_EQ(types.size(), 36u);

  // The scripts' type. The pattern table below borrows its c_str, which stays valid while js is in
  // scope.
  const std::string js = "text/javascript; charset=utf-8";
  // Island bundles keep the names they arrive with, which already carry a hash, so they are named
  // outright under islands/.
  for (const char* island :
       {"DataTable.0Fr3EBuF.js", "ImageCompare.0YxFojx6.js", "PlotViewer.1lPk0vmY.js",
        "datasets.svelte.C4Ut5OKB.js", "loader.Czw4NhZy.js", "rolldown-runtime.DK3Fl9T5.js",
        "vendor-arrow.Dh1MOPPK.js", "vendor-dsv.iiLuJo0x.js", "vendor-plot.gA5Og1EV.js",
        "vendor-svelte.CBb5fN4B.js"}) {
    EXPECT_EQ(types[std::string("islands/") + island], js) << island;
  }
  // Fonts keep their source names in the path. Their version travels as a ?v= query in the
  // stylesheet and preload addresses instead.
  for (const char* font :
       {"roboto-latin-wght-normal.woff2", "roboto-latin-wght-italic.woff2",
        "roboto-slab-latin-600-normal.woff2", "fira-code-latin-400-normal.woff2",
        "stix-two-math-subset.woff2", "stix-two-math-bold.woff2", "stix-two-math-bold-italic.woff2",
        "stix-two-math-script.woff2", "stix-two-math-fraktur.woff2",
        "stix-two-math-double-struck.woff2", "stix-two-math-sans.woff2",
        "stix-two-math-monospace.woff2", "stix-two-math-technical.woff2",
        "stix-two-math-arrows.woff2", "stix-two-math-operators.woff2", "stix-two-math-root.woff2",
        "stix-two-math-line-root.woff2"}) {
    EXPECT_EQ(types[std::string("fonts/") + font], "font/woff2") << font;
  }

  // The hashed names: every group by its pattern, each with its type.
  const std::pair<const char*, const char*> patterns[] = {
      {R"(vorb\.([0-9a-f]{8})\.css)", "text/css; charset=utf-8"},
      {R"(favicon\.([0-9a-f]{8})\.svg)", "image/svg+xml"},
      {R"(favicon\.([0-9a-f]{8})\.ico)", "image/x-icon"},
      {R"(apple-touch-icon\.([0-9a-f]{8})\.png)", "image/png"},
      {R"(logo\.([0-9a-f]{8})\.svg)", "image/svg+xml"},
      {R"(logo-dark\.([0-9a-f]{8})\.svg)", "image/svg+xml"},
      {R"(search\.([0-9a-f]{8})\.js)", js.c_str()},
      {R"(install\.([0-9a-f]{8})\.js)", js.c_str()},
      {R"(page\.([0-9a-f]{8})\.js)", js.c_str()},
  };
  // Each pattern has to match exactly one served path, and its captured digits have to equal the
  // hash of that file's own body. A stale name or a second match fails here.
  for (const auto& [pattern, type] : patterns) {
    int found = 0;
    for (const auto& [path, asset] : theme().files) {
      std::smatch m;
      // The match covers the whole path, so files under fonts/ or islands/ never match these
      // root-level patterns.
      if (!std::regex_match(path, m, std::regex(pattern))) continue;
      ++found;
      EXPECT_EQ(asset.content_type, type) << path;
      EXPECT_EQ(m[1].str(), short_content_hash(asset.body)) << path;
    }
    EXPECT_EQ(found, 1) << pattern;
  }
}

// Each address a page links to has to start with the prefix (rfind at 0 is a starts-with test)
// and, with the prefix cut off, be a key of files.
TEST(ThemeAssets, AddressesNameServedFiles) {
  const ThemeAssets& t = theme();
  const std::string prefix = "/_vorb/theme/";
  for (const std::string* url :
       {&t.stylesheet_url, &t.icon_svg_url, &t.icon_ico_url, &t.touch_icon_url,
        &t.search_script_url, &t.install_script_url, &t.page_script_url, &t.island_loader_url}) {
    ASSERT_EQ(url->rfind(prefix, 0), 0u) << *url;
    EXPECT_TRUE(t.files.contains(url->substr(prefix.size()))) << *url;
  }
  // The loader keeps the name it was bundled with, so its address is fixed rather than derived
  // here.
  EXPECT_EQ(t.island_loader_url, "/_vorb/theme/islands/loader.Czw4NhZy.js");
  // Exactly two fonts are preloaded, body text first and then the slab face. Each address is the
  // served path plus ?v= and the hash of that font's bytes.
  ASSERT_EQ(t.font_preload_urls.size(), 2u);
  const auto& fonts = t.files;
  EXPECT_EQ(t.font_preload_urls[0],
            prefix + "fonts/roboto-latin-wght-normal.woff2?v=" +
                short_content_hash(fonts.at("fonts/roboto-latin-wght-normal.woff2").body));
  EXPECT_EQ(t.font_preload_urls[1],
            prefix + "fonts/roboto-slab-latin-600-normal.woff2?v=" +
                short_content_hash(fonts.at("fonts/roboto-slab-latin-600-normal.woff2").body));
}

TEST(ThemeAssets, StylesheetHasItsHeaderAndVersionedFontAddresses) {
  const ThemeAssets& t = theme();
  // substr(13) cuts off "/_vorb/theme/", which is 13 characters, leaving the key into files.
  const std::string& css = t.files.at(t.stylesheet_url.substr(13)).body;
  // The sheet opens with its header comment, a blank line and the first part's banner, with
  // nothing before them.
  EXPECT_EQ(css.rfind("/* Vorb Hub theme (web/design). */\n\n/* tokens.css */\n", 0), 0u);
  std::size_t last = 0;
  // Each banner is searched for from where the previous one was found, which checks the order. If
  // one is missing, find returns npos, and the search for the next part also starts at npos and
  // fails, so every later part is reported as well.
  for (const char* part : {"tokens", "fonts", "base", "chrome", "components", "article",
                           "article-ext", "code", "islands"}) {
    const auto at = css.find(std::string("\n/* ") + part + ".css */\n", last);
    EXPECT_NE(at, std::string::npos) << part;
    last = at;
  }
  for (const auto& [path, asset] : t.files) {
    // Only served fonts are checked. Each has to be referenced at least once with its version
    // query.
    if (path.rfind("fonts/", 0) != 0) continue;
    // Each font is addressed with the first 8 hex digits of the BLAKE3 digest of its bytes.
    const std::string hash = base::blake3_hex(asset.body).substr(0, 8);
    EXPECT_NE(css.find("url(\"" + path + "?v=" + hash + "\")"), std::string::npos) << path;
    // A bare double-quoted reference would mean one occurrence escaped the rewrite. Other quoting
    // styles are not checked here.
    EXPECT_EQ(css.find("url(\"" + path + "\")"), std::string::npos) << path;
  }
}

TEST(ShortContentHash, IsTheDigestPrefix) {
  // The empty input gives a fixed expected value. A second input checks only the shape of the
  // result.
  EXPECT_EQ(short_content_hash(""), "af1349b9");  // BLAKE3 of the empty input
  EXPECT_TRUE(is_short_hash(short_content_hash("x")));
}

TEST(SiteContext, FollowsTheOptions) {
  // A preview context with a reload script. The context withholds the search address even though
  // the theme it carries still serves the search script, and it copies the stylesheet and preload
  // addresses from the theme unchanged.
  const SiteContext preview = build_site_context({"Vorb Hub", "/_vorb/preview/reload.js", true});
  EXPECT_EQ(preview.site_name, "Vorb Hub");
  EXPECT_EQ(preview.home_url, "/");
  EXPECT_EQ(preview.version, "0.1.1");
  EXPECT_EQ(preview.reload_script_url, "/_vorb/preview/reload.js");
  EXPECT_FALSE(preview.search_script_url);
  EXPECT_TRUE(preview.theme.files.contains(preview.theme.search_script_url.substr(13)));
  EXPECT_EQ(preview.stylesheet_url, preview.theme.stylesheet_url);
  EXPECT_EQ(preview.font_preload_urls, preview.theme.font_preload_urls);

  // Outside the preview the search address is the theme's own, and no reload script is set when
  // the option is absent.
  const SiteContext hub = build_site_context({"Hub", std::nullopt, false});
  EXPECT_EQ(hub.search_script_url, hub.theme.search_script_url);
  EXPECT_FALSE(hub.reload_script_url);

  // favicon_asset finds the ICO through the context's icon address. The header is compared as an
  // explicit 4-byte string because a literal holding NULs would otherwise stop at the first zero.
  const ThemeAsset& icon = favicon_asset(hub);
  EXPECT_EQ(icon.content_type, "image/x-icon");
  EXPECT_EQ(icon.body.substr(0, 4), std::string("\0\0\1\0", 4));  // an ICO header
}

}  // namespace
}  // namespace vorb::site

namespace vorb::site {
namespace {

// A small theme of the embedded shape, with texts a test can change.
struct FakeTheme {
  // The first two names are the fonts the preload list is expected to carry. math.woff2 is the one
  // the CSS parts refer to.
  std::vector<EmbeddedFile> fonts{{"roboto-latin-wght-normal.woff2", "R"},
                                  {"roboto-slab-latin-600-normal.woff2", "S"},
                                  {"math.woff2", "M"}};
  // The parts exercise the rewrite. tokens.css ends in CRLF, which must survive. fonts.css refers
  // to math.woff2 twice in double quotes and once in single quotes. base.css names a font that is
  // not served. Only the double-quoted references to a served font gain ?v=.
  std::vector<EmbeddedFile> css{{"tokens.css", ":root{}\r\n"},
                                {"fonts.css",
                                 "a{src:url(\"fonts/math.woff2\")}\nb{src:url(\"fonts/"
                                 "math.woff2\") url('fonts/math.woff2')}"},
                                {"base.css", "c{src:url(\"fonts/other.woff2\")}"}};
  // Four brand files rather than five. logo.x has an extension the other names do not use, and the
  // test expects it to be served as image/x-icon.
  std::vector<EmbeddedFile> brand{{"favicon.svg", "<svg/>"},
                                  {"favicon.ico", "ico"},
                                  {"apple-touch-icon.png", "png"},
                                  {"logo.x", "?"}};
  // A single island whose name is the loader's, so island_loader_url resolves.
  std::vector<EmbeddedFile> islands{{"loader.Czw4NhZy.js", "l"}};

  // The vectors are handed to EmbeddedTheme as spans, which borrow them for the call. The prefix
  // "/t/" is 3 characters, hence substr(3) in the tests that use it.
  ThemeAssets build() const {
    return assemble_theme(
        EmbeddedTheme{fonts, css, brand, {"search", "s"}, {"install", "i"}, {"page", "d"}, islands},
        "/t/");
  }
};

TEST(AssembleTheme, StylesheetPartsAndFontAddresses) {
  const ThemeAssets t = FakeTheme().build();
  const std::string m = short_content_hash("M");
  EXPECT_EQ(t.files.at(t.stylesheet_url.substr(3)).body,
            "/* Vorb Hub theme (web/design). */\n"
            "\n/* tokens.css */\n:root{}\r\n"
            "\n/* fonts.css */\na{src:url(\"fonts/math.woff2?v=" +
                m +
                "\")}\n"
                "b{src:url(\"fonts/math.woff2?v=" +
                m +
                "\") url('fonts/math.woff2')}"
                "\n/* base.css */\nc{src:url(\"fonts/other.woff2\")}");
  EXPECT_EQ(t.font_preload_urls,
            (std::vector<std::string>{
                "/t/fonts/roboto-latin-wght-normal.woff2?v=" + short_content_hash("R"),
                "/t/fonts/roboto-slab-latin-600-normal.woff2?v=" + short_content_hash("S")}));
  // A font's body is served unchanged under fonts/, with no hash in its path.
  EXPECT_EQ(t.files.at("fonts/math.woff2").body, "M");
  // A brand file stem.ext becomes stem.<hash>.ext. Here logo.x with body "?" is served as
  // logo.<hash of "?">.x.
  EXPECT_EQ(t.files.at("logo." + short_content_hash("?") + ".x").content_type, "image/x-icon");
  EXPECT_EQ(t.icon_ico_url, "/t/favicon." + short_content_hash("ico") + ".ico");
  EXPECT_EQ(t.island_loader_url, "/t/islands/loader.Czw4NhZy.js");
}

// Changes one input at a time on copies of one FakeTheme and compares five addresses. Only the
// names that depend on the changed file may move.
TEST(AssembleTheme, OnlyChangedFilesChangeTheirNames) {
  const auto names = [](const ThemeAssets& t) {
    return std::vector<std::string>{t.stylesheet_url, t.icon_svg_url, t.icon_ico_url,
                                    t.touch_icon_url, t.search_script_url};
  };
  FakeTheme theme;
  const auto before = names(theme.build());

  // Editing a CSS part moves the stylesheet's name and none of the others.
  FakeTheme css = theme;
  css.css[2].bytes = "c{}";
  auto after = names(css.build());
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(std::vector(after.begin() + 1, after.end()),
            std::vector(before.begin() + 1, before.end()));

  // Editing a font the CSS refers to also moves the stylesheet's name, because the sheet embeds
  // that font's hash in its url(...).
  FakeTheme font = theme;
  font.fonts[2].bytes = "M2";
  EXPECT_NE(names(font.build())[0], before[0]);

  // Editing the ICO moves icon_ico_url alone. Once that entry is put back, the two lists have to
  // be equal.
  FakeTheme icon = theme;
  icon.brand[1].bytes = "ico2";
  after = names(icon.build());
  EXPECT_NE(after[2], before[2]);
  after[2] = before[2];
  EXPECT_EQ(after, before);
}

// The classes (`sigil` '.') or ids ('#') named in the selectors of a style sheet: the rules'
// preludes read outside comments, strings, attribute selectors and declaration blocks; at-rule
// preludes hold none.
std::set<std::string> selector_names(std::string_view css, char sigil = '.') {
  std::set<std::string> classes;
  std::string prelude;
  int declaration_depth = 0;  // > 0 inside a block of declarations
  std::vector<bool> blocks;   // for each open block: whether it holds declarations
  std::size_t i = 0;
  // Runs when a '{' opens a block at rule level. It collects names from the prelude gathered so
  // far and returns true for an ordinary rule, whose block holds declarations, and false for an
  // at-rule, whose block is then scanned for nested rules.
  const auto read_prelude = [&] {
    std::string_view text = prelude;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
      text.remove_prefix(1);
    }
    // Leading spaces are skipped first, so a prelude after a newline is still recognised as an
    // at-rule. An at-rule prelude yields no names, so "(min-width: 1.5em)" adds nothing.
    bool rule = !text.starts_with('@');
    if (rule) {
      // Counts bracket depth so that a sigil inside an attribute selector such as [x=".d"] is
      // skipped.
      int brackets = 0;
      for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '[') ++brackets;
        if (c == ']') --brackets;
        if (c != sigil || brackets > 0 || k + 1 >= text.size()) continue;
        const char next = text[k + 1];
        // The sigil must be followed by a letter, '_' or '-', which rules out a number such as
        // ".5".
        if (!(std::isalpha(static_cast<unsigned char>(next)) || next == '_' || next == '-'))
          continue;
        std::size_t end = k + 1;
        // The name runs over letters, digits, '-' and '_'. For "p.b-c >" it stops at the space and
        // yields "b-c".
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                     text[end] == '-' || text[end] == '_')) {
          ++end;
        }
        classes.insert(std::string(text.substr(k + 1, end - k - 1)));
      }
    }
    prelude.clear();
    // @media, @supports, @layer and @container hold rules; other at-rules (@font-face,
    // @keyframes' frames, @starting-style's rules excepted) are read alike, harmlessly.
    return rule;
  };
  while (i < css.size()) {
    if (css.substr(i, 2) == "/*") {
      const std::size_t end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 2;
      continue;
    }
    const char c = css[i];
    // A quoted string is consumed as one unit so that braces and semicolons inside it do not
    // change the block structure. A backslash skips the character after it.
    if (c == '"' || c == '\'') {
      std::size_t end = i + 1;
      while (end < css.size() && css[end] != c) end += css[end] == '\\' ? 2 : 1;
      // Outside declarations the string goes into the prelude with its quotes. Inside declarations
      // it is dropped, so url("a.woff2") adds nothing.
      if (declaration_depth == 0) prelude.append(css.substr(i, end + 1 - i));
      // Steps past the closing quote. If the string is unterminated, i can reach or pass the end,
      // and the loop condition stops the scan.
      i = end + 1;
      continue;
    }
    if (c == '{') {
      // Any block opened inside a declaration block counts as declarations without reading a
      // prelude. Only at rule level does read_prelude decide.
      const bool declarations = declaration_depth > 0 || read_prelude();
      blocks.push_back(declarations);
      if (declarations) ++declaration_depth;
    } else if (c == '}') {
      // An unmatched '}' is ignored instead of popping an empty stack.
      if (!blocks.empty()) {
        if (blocks.back()) --declaration_depth;
        blocks.pop_back();
      }
      prelude.clear();
    } else if (c == ';' && declaration_depth == 0) {
      prelude.clear();  // an at-rule statement (@import, @layer a, b;)
    } else if (declaration_depth == 0) {
      // The prelude grows only at rule level, so a colour such as #fff inside declarations never
      // counts as an id.
      prelude += c;
    }
    ++i;
  }
  return classes;
}

TEST(ThemeClasses, SelectorClassesAreReadFromPreludesOnly) {
  // The sheet covers these cases: an attribute selector holding ".d" (skipped), a class inside :is
  // (kept), a url and a hex colour in declarations, a decimal in an @media prelude, an id with a
  // pseudo-class, a comment, and @font-face. In '#' mode only "g" is found.
  constexpr std::string_view kSheet =
      ".a, p.b-c > [x=\".d\"] :is(.e) { background: url(x.png); color: #fff }"
      "@media (min-width: 1.5em) { .f, #g:target { x: .5em } }"
      "/* .h */ @font-face { src: url(\"a.woff2\"); }";
  EXPECT_EQ(selector_names(kSheet), (std::set<std::string>{"a", "b-c", "e", "f"}));
  EXPECT_EQ(selector_names(kSheet, '#'), (std::set<std::string>{"g"}));
}

// Every class the theme's style sheet styles is the build's (reserved.h), so that no page content
// wears it, or is one of a short list that authors' content carries as its writers give it (the
// styling of a page's own parts), or that only elements inside the build's own are given. A new
// class of the theme outside the build's space fails here until it is judged and listed.
TEST(ThemeClasses, EveryStyledClassIsTheBuildsOrAnAuthorsOwn) {
  // Written into a page's content by its writers: Quarto's floats and cross-references, Pandoc's
  // citations and syntax highlighting, callouts, theorem environments, the maths converter.
  const std::string_view author_prefixes[] = {"markdown-alert", "csl-", "quarto-", "mathml-"};
  const std::set<std::string_view> author_classes = {
      "citation", "conjecture", "corollary", "definition", "example", "exercise", "figure-caption",
      "hanging-indent", "lemma", "proof", "proof-title", "proposition", "references", "theorem",
      "theorem-title", "sourceCode", "numberSource",
      // Pandoc's highlighting tokens.
      "al", "an", "at", "bn", "bu", "cf", "ch", "cn", "co", "cv", "do", "dt", "dv", "er", "ex",
      "fl", "fu", "im", "in", "kw", "op", "ot", "pp", "sc", "ss", "st", "va", "vs", "wa"};
  // Styled only inside the build's own elements: the logo's parts, the islands' charts and tables.
  const std::set<std::string_view> inner_classes = {
      "mode", "ring-inner", "ring-middle", "ring-outer", "samples",
      "axis", "grid",       "label",       "marks",      "num"};
  const ThemeAssets& t = theme();
  const std::string& css = t.files.at(t.stylesheet_url.substr(13)).body;
  const std::set<std::string> classes = selector_names(css);
  // Guards against a scan that finds nothing, which would let the loop below pass vacuously.
  EXPECT_TRUE(classes.contains("vorb-tip"));
  for (const std::string& name : classes) {
    // A name passes if it is reserved for the build, listed whole, or starts with one of the
    // author prefixes.
    if (postproc::is_reserved_class(name) || author_classes.contains(name) ||
        inner_classes.contains(name)) {
      continue;
    }
    bool prefixed = false;
    for (std::string_view prefix : author_prefixes) prefixed = prefixed || name.starts_with(prefix);
    EXPECT_TRUE(prefixed) << "the theme styles `." << name
                          << "`, which is neither the build's nor listed";
  }
}

// Every id the theme's style sheet styles is one of the site's, which no page content takes.
TEST(ThemeClasses, EveryStyledIdIsTheSites) {
  const ThemeAssets& t = theme();
  // Each id found is looked up in kSiteIds by a linear search.
  for (const std::string& id : selector_names(t.files.at(t.stylesheet_url.substr(13)).body, '#')) {
    EXPECT_NE(std::find(std::begin(kSiteIds), std::end(kSiteIds), id), std::end(kSiteIds)) << id;
  }
}

}  // namespace
}  // namespace vorb::site
