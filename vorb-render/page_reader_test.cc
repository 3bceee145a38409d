/*
 * Tests reading rendered pages: which record elements are recognised, by exact markup and key, and
 * why the last keyed record is the one read. It also covers the body-cutting and caption-id rules
 * and the language wrapper.
 */
#include "vorb-render/page_reader.h"

#include <gtest/gtest.h>

namespace vorb::render {
namespace {

// A 32-character key. The cases below vary it by length and by content.
const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kRecord = core::page_record_open(kKey) + R"({"title":"T"}</script>)";
const std::string kUuid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

TEST(ParseRenderedPage, CutsTheTemplateOutputToTheBody) {
  auto page = parse_rendered_page(
      "<article class=\"vorb-article\">\n<p>Hi</p>\n" + kRecord + "\n</article>\n", kKey);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->first, "<p>Hi</p>");
  EXPECT_EQ(page->second.title, "T");
}

TEST(ParseRenderedPage, NeedsTheExactRecordElement) {
  // Each case must fail: a record without the exact opening markup (other quotes, attribute order
  // or an extra attribute), an unclosed element, blank or broken JSON, or a key that is another
  // render's or one character shorter or longer.
  for (std::string html : {
           std::string("<p>no record</p>"),
           std::string(R"(<script type='application/json' id='vorb-page'>{}</script>)"),
           std::string(R"(<script id="vorb-page" type="application/json">{}</script>)"),
           std::string(R"(<script type="application/json" id="vorb-page" x="1">{}</script>)"),
           std::string(R"(<script type="application/json" id="vorb-page">{})"),
           std::string(R"(<script type="application/json" id="vorb-page"> </script>)"),
           std::string(R"(<script type="application/json" id="vorb-page">{"a":</script>)"),
           core::page_record_open(kKey) + "{}",
           core::page_record_open(kKey) + R"({"a":</script>)",
           // A record of another render, or of none (the filter run by hand), is no record.
           std::string(R"(<script type="application/json" id="vorb-page">{}</script>)"),
           core::page_record_open(std::string(32, 'f')) + "{}</script>",
           core::page_record_open(kKey.substr(1)) + "{}</script>",
           core::page_record_open(kKey + "0") + "{}</script>",
       }) {
    EXPECT_FALSE(parse_rendered_page(html, kKey)) << html;
  }
}

TEST(ParseRenderedPage, ReadsTheLastRecordTheOneTheFilterAppends) {
  const std::string forged = R"(<script type="application/json" id="vorb-page">)";
  const std::string other_key = core::page_record_open(std::string(32, 'f'));
  struct Case {
    std::string page, body;
  } cases[] = {
      {kRecord + "<p>x</p>" + other_key + "{}</script>", "<p>x</p>" + other_key + "{}</script>"},
      {forged + "{}</script><p>x</p>" + kRecord, forged + "{}</script><p>x</p>"},
      {forged + R"({"title":"F","access":{"tier":"public"}}</script><p>x</p>)" + kRecord,
       forged + R"({"title":"F","access":{"tier":"public"}}</script><p>x</p>)"},
      // One that does not read does not make the page a download.
      {"<p>" + forged + R"({"title":1}</script></p>)" + kRecord,
       "<p>" + forged + R"({"title":1}</script></p>)"},
      {forged + "<p>never closed</p>" + kRecord, forged + "<p>never closed</p>"},
  };
  for (const auto& c : cases) {
    auto page =
        parse_rendered_page("<article class=\"vorb-article\">\n" + c.page + "\n</article>", kKey);
    ASSERT_TRUE(page) << c.page;
    EXPECT_EQ(page->first, c.body);
    // Whatever the forged elements hold, the record read is always the keyed one with title "T".
    EXPECT_EQ(page->second, core::PageInfo{.title = "T"});
  }
}

// Cases: a body tag with attributes is not cut at the front; the last "</body>" wins; a wrapper
// followed by trailing text stays; an empty wrapper gives ""; an unclosed wrapper stays; Unicode
// white space is trimmed.
TEST(CutPageBody, BodyAndArticleRules) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<html><body>\n<p>a</p>\n</body></html>", "<p>a</p>"},
      {"<body class=\"x\"><p>a</p></body>", "<body class=\"x\"><p>a</p>"},
      {"<body><p>a</p></body>mid</body>end", "<p>a</p></body>mid"},
      {"<article class=\"vorb-article\"><p>a</p></article> tail",
       "<article class=\"vorb-article\"><p>a</p></article> tail"},
      {"<article class=\"vorb-article\"></article>", ""},
      {"<article class=\"vorb-article\">", "<article class=\"vorb-article\">"},
      {"\u2003<p>a</p>\u00a0", "<p>a</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_page_body(c.in), c.out) << c.in;
}

// Cases: upper-case hex is removed too; a short tail, a non-hex character or a misplaced dash is
// kept; in "x-caption-a-caption-<uuid>" only the second marker is followed by a UUID.
TEST(StabilizeCaptionIds, DropsUuidsAfterTheMarker) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"id=\"fig-caption-" + kUuid + "\"", "id=\"fig-caption\""},
      {"id=\"x-caption-0A1B2C3D-4E5F-6789-ABCD-EF0123456789\"", "id=\"x-caption\""},
      {"a-caption-" + kUuid + " and href=\"#b-caption-" + kUuid + "\"",
       "a-caption and href=\"#b-caption\""},
      {"x-caption-0a1b2c3d", "x-caption-0a1b2c3d"},
      {"x-caption-0a1b2c3d-4e5f-6789-abcd-ef012345678g",
       "x-caption-0a1b2c3d-4e5f-6789-abcd-ef012345678g"},
      {"x-caption-0a1b2c3d4-e5f-6789-abcd-ef0123456789",
       "x-caption-0a1b2c3d4-e5f-6789-abcd-ef0123456789"},
      {"x-caption-caption-" + kUuid, "x-caption-caption-" + kUuid},
      {"x-caption-a-caption-" + kUuid, "x-caption-a-caption"},
  };
  for (const auto& c : cases) EXPECT_EQ(stabilize_caption_ids(c.in), c.out) << c.in;
}

// "ar" alone gets dir "rtl" from core::page_direction, while "ja" gets no dir. An explicit "ltr"
// wins over the language. An empty body, or a lang holding a quote, gives no wrapper.
TEST(WithPageLanguage, WrapsTheFragmentOfAPageWithItsOwnLanguage) {
  struct Case {
    std::optional<std::string> lang, dir;
    std::string body, out;
  } cases[] = {
      {"ar", std::nullopt, "<p>a</p>", R"(<div lang="ar" dir="rtl"><p>a</p></div>)"},
      {"ja", std::nullopt, "<p>a</p><p>b</p>", R"(<div lang="ja"><p>a</p><p>b</p></div>)"},
      {"ar", "ltr", "<p>a</p>", R"(<div lang="ar" dir="ltr"><p>a</p></div>)"},
      {std::nullopt, "rtl", "<p>a</p>", R"(<div dir="rtl"><p>a</p></div>)"},
      {std::nullopt, std::nullopt, "<p>a</p>", "<p>a</p>"},
      {"ar", std::nullopt, "", ""},
      {"a\"r", std::nullopt, "<p>a</p>", "<p>a</p>"},
  };
  for (const Case& c : cases) {
    core::PageInfo page;
    page.lang = c.lang;
    page.dir = c.dir;
    EXPECT_EQ(with_page_language(c.body, page), c.out) << c.body;
  }
}

}  // namespace
}  // namespace vorb::render
