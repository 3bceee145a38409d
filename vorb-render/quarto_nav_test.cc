/*
 * Checks read_quarto_nav against a table of YAML texts and the title and entries each must give.
 * It then checks the exact messages of the YAML reader's errors, which read_quarto_nav lets
 * through as base::ChainedError.
 */
#include "vorb-render/quarto_nav.h"

#include <gtest/gtest.h>

#include "vorb-base/error.h"

namespace vorb::render {
namespace {

using E = NavEntry;

TEST(ReadQuartoNav, SourcesAndShapes) {
  struct Case {
    const char* yaml;
    QuartoNav expected;
  };
  // Sidebar contents win over the navbar, and only the first of a list of sidebars counts. An
  // empty sidebar list gives nothing even beside a navbar, while a sidebar with no contents falls
  // back to the navbar's left items, then its right items. A book part or a bare contents mapping
  // becomes a section titled "", and a link with a menu becomes a section titled by its href. A
  // website title that is not a string leaves no title at all.
  const Case cases[] = {
      {"website:\n  title: Notes\n  sidebar:\n    contents:\n      - index.qmd\n"
       "      - section: Methods\n        contents: [methods/a.qmd]\n",
       {"Notes", {E::page("index.qmd"), E::section("Methods", {E::page("methods/a.qmd")})}}},
      {"book:\n  chapters:\n    - index.qmd\n    - part: Methods\n      chapters: [m.qmd]\n",
       {std::nullopt, {E::page("index.qmd"), E::section("", {E::page("m.qmd")})}}},
      {"website:\n  sidebar: {contents: [a.qmd]}\n  navbar: {left: [b.qmd]}\n",
       {std::nullopt, {E::page("a.qmd")}}},
      {"website:\n  sidebar:\n    - contents: [a.qmd]\n    - contents: [b.qmd]\n",
       {std::nullopt, {E::page("a.qmd")}}},
      {"website:\n  sidebar: {style: docked}\n  navbar:\n    left: [a.qmd]\n"
       "    right: [{href: 'mailto:x@y.z', text: Contact}]\n",
       {std::nullopt, {E::page("a.qmd"), E::page("mailto:x@y.z", "Contact")}}},
      {"website:\n  sidebar: []\n  chapters: 7\n  navbar: {left: [a.qmd]}\n", {}},
      {"website:\n  navbar: {left: [{text: Only}, {href: 42}, 42, {file: f.qmd, text: F}]}\n",
       {std::nullopt, {E::page("f.qmd", "F")}}},
      {"title: Top\nwebsite:\n  title: 2024\n", {}},
      {"title: Top\nproject: {type: website}\n", {"Top", {}}},
      {"title: 'Quoted 2024'\n", {"Quoted 2024", {}}},
      {"website:\n  sidebar:\n    contents:\n      - {href: intro.qmd, menu: [a.qmd]}\n"
       "      - {contents: [b.qmd]}\n",
       {std::nullopt,
        {E::section("intro.qmd", {E::page("a.qmd")}, "intro.qmd"),
         E::section("", {E::page("b.qmd")})}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_quarto_nav(c.yaml), c.expected) << c.yaml;
}

TEST(ReadQuartoNav, ReaderErrors) {
  // Returns the display text of the thrown error, so each expectation pins the whole message.
  auto error_of = [](const char* yaml) {
    try {
      read_quarto_nav(yaml);
    } catch (const base::ChainedError& e) {
      return e.display();
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(error_of(""), "EOF while parsing a value at line 1 column 1");
  EXPECT_EQ(error_of("a: 1\n---\nb: 2\n"),
            "deserializing from YAML containing more than one document is not supported");
  EXPECT_EQ(error_of("website:\n  title: a\n  title: b\n"),
            "website: duplicate entry with key `title` at line 3 column 3");
  // A repeated key is reported before the text's second document is.
  EXPECT_EQ(error_of("a: 1\na: 2\n---\nb: 2\n"), "duplicate entry with key `a` at line 2 column 1");
  EXPECT_EQ(error_of("1: a\n1: b\n"), "duplicate entry with key 1 at line 2 column 1");
  // ~ and null are the same null key.
  EXPECT_EQ(error_of("~: a\nnull: b\n"), "duplicate entry with null key at line 2 column 1");
  EXPECT_NE(error_of("website: [\n").find(" at line "), std::string::npos);
}

}  // namespace
}  // namespace vorb::render
