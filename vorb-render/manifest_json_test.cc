/*
 * Checks write_manifest_json against exact expected text and against the relative positions of
 * substrings, and checks base::json_number against a table of values. one_page builds the smallest
 * manifest the first two tests start from. The first test compares its whole output byte for byte.
 * The second sets every optional member and checks where each one lands.
 */
#include "vorb-render/manifest_json.h"

#include <gtest/gtest.h>

#include "vorb-base/json_text.h"

#include <cmath>
#include <limits>

namespace vorb::render {
namespace {

using namespace core;

// Concatenated into expected strings wherever a content hash is printed.
const std::string kHash = "blake3:" + std::string(64, 'a');

Manifest one_page() {
  // Fields left unset keep their defaults, which the expected text shows as kind "project" and
  // tier "private".
  Manifest m;
  m.project = "notes";
  m.title = "Writing notes";
  m.renderer = {"quarto", "1.8.26", "vorb-html@0.1.1"};
  m.vorb_version = "0.1.1";
  // The nav path is an engaged empty string, so "path": "" must appear rather than be left out.
  m.nav = {NavItem{"Home", "", {}}};
  PageEntry p;
  p.path = "";
  p.file = "index.html";
  p.source = "index.qmd";
  p.info.title = "Home";
  p.content_hash = kHash;
  m.pages = {p};
  return m;
}

// Pins down the full layout: member order, two-space indentation, {} for empty resources and page
// access, [] for empty lists, and no line break after the final brace.
TEST(ManifestJson, OnePageExampleByteForByte) {
  EXPECT_EQ(write_manifest_json(one_page()),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"project\": \"notes\",\n"
            "  \"title\": \"Writing notes\",\n"
            "  \"kind\": \"project\",\n"
            "  \"access\": {\n"
            "    \"tier\": \"private\"\n"
            "  },\n"
            "  \"resources\": {},\n"
            "  \"renderer\": {\n"
            "    \"name\": \"quarto\",\n"
            "    \"version\": \"1.8.26\",\n"
            "    \"extension\": \"vorb-html@0.1.1\"\n"
            "  },\n"
            "  \"vorb_version\": \"0.1.1\",\n"
            "  \"nav\": [\n"
            "    {\n"
            "      \"title\": \"Home\",\n"
            "      \"path\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"pages\": [\n"
            "    {\n"
            "      \"path\": \"\",\n"
            "      \"file\": \"index.html\",\n"
            "      \"source\": \"index.qmd\",\n"
            "      \"title\": \"Home\",\n"
            "      \"authors\": [],\n"
            "      \"tags\": [],\n"
            "      \"access\": {},\n"
            "      \"sections\": [],\n"
            "      \"crossrefs\": [],\n"
            "      \"terms\": [],\n"
            "      \"refs\": [],\n"
            "      \"islands\": [],\n"
            "      \"assets\": [],\n"
            "      \"includes\": [],\n"
            "      \"content_hash\": \"" +
                kHash +
                "\"\n"
                "    }\n"
                "  ],\n"
                "  \"assets\": []\n"
                "}");
}

// Expected substrings include the commas, line breaks and indentation around a member, so each one
// also checks which member comes next.
TEST(ManifestJson, OptionalMembersAppearInTheirPlaces) {
  Manifest m = one_page();
  m.kind = ProjectKind::Blog;
  m.description = "D";
  m.access.grants.teams = {"org/t"};
  m.resources.repo = "o/r";
  m.resources.packages = {"p"};
  m.git_sha = "abc";
  m.image_digest = "sha256:1";
  m.nav = {NavItem{"G", std::nullopt, {NavItem{"Home", "", {}}}}};
  PageEntry& p = m.pages[0];
  p.info.subtitle = "S";
  p.info.authors = {"A"};
  p.info.date = "2026-01-02";
  p.info.order = 2;
  p.info.access.tier = Tier::Public;
  p.info.sections = {Section{"s", "Sec", 2, "1.1"}};
  p.info.crossrefs = {Crossref{"fig-a", "fig", ""}};
  p.links = {"other"};
  m.assets = {Asset{"img/a.png", 12, kHash, 3, 4}, Asset{"data.csv", 0, kHash, {}, {}}};
  m.glossary = {GlossaryTerm{"k", "K", {}, "<p>k</p>"}, GlossaryTerm{"l", "L", {"el"}, ""}};
  std::string json = write_manifest_json(m);
  // Records a failure with the whole output when s is missing; otherwise returns its offset for
  // the order checks.
  auto pos = [&](const std::string& s) {
    auto p = json.find(s);
    EXPECT_NE(p, std::string::npos) << s << "\n" << json;
    return p;
  };
  // Top-level order.
  EXPECT_LT(pos("\"kind\": \"blog\""), pos("\"description\": \"D\""));
  EXPECT_LT(pos("\"description\""), pos("\"access\""));
  EXPECT_LT(pos("\"resources\": {\n    \"repo\": \"o/r\",\n    \"packages\": [\n"),
            pos("\"git_sha\""));
  EXPECT_LT(pos("\"git_sha\": \"abc\",\n  \"renderer\""), pos("\"vorb_version\""));
  EXPECT_LT(pos("\"vorb_version\": \"0.1.1\",\n  \"image_digest\": \"sha256:1\",\n  \"nav\""),
            pos("\"glossary\""));
  pos("\"access\": {\n    \"tier\": \"private\",\n    \"grants\": {\n      \"teams\": [\n");
  pos("{\n      \"title\": \"G\",\n      \"children\": [\n");
  // order 2 prints as 2.0, and a page with a tier gets an access object holding it.
  pos("\"order\": 2.0,\n      \"access\": {\n        \"tier\": \"public\"\n      },");
  pos("\"level\": 2,\n          \"number\": \"1.1\"\n");
  pos("\"text\": \"\"\n");
  pos("\"includes\": [],\n      \"links\": [\n        \"other\"\n      ],\n      \"content_hash\"");
  pos("\"size\": 12,\n      \"hash\": \"" + kHash +
      "\",\n      \"width\": 3,\n      \"height\": 4\n");
  // The second asset has no width or height, so its object ends right after hash.
  pos("\"size\": 0,\n      \"hash\": \"" + kHash + "\"\n    }");
  pos("\"term\": \"K\",\n      \"html\": \"<p>k</p>\"\n");
  // Empty aliases are left out, while an empty html string is still written.
  pos("\"term\": \"L\",\n      \"aliases\": [\n        \"el\"\n      ],\n      \"html\": \"\"\n");
  EXPECT_EQ(json.back(), '}');
}

// Whole values keep ".0". Plain notation runs up to 1e15 and down to 0.00001; beyond that,
// exponent form is used with no "+" and no leading zeros. Negative zero keeps its sign, and
// infinity and NaN become null.
TEST(ManifestJson, Numbers) {
  const std::pair<double, const char*> numbers[] = {
      {2, "2.0"},
      {1.5, "1.5"},
      {0, "0.0"},
      {-3, "-3.0"},
      {0.1, "0.1"},
      {1e300, "1e300"},
      {100000, "100000.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {-1.2345e20, "-1.2345e20"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::infinity(), "null"},
      {NAN, "null"}};
  // Streams v so that a failing row names its input.
  for (auto [v, s] : numbers) EXPECT_EQ(base::json_number(v), s) << v;
}

}  // namespace
}  // namespace vorb::render
