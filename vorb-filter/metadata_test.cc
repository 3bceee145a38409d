/*
 * Tests read_page_metadata and parse_order by building Pandoc JSON metadata from small string
 * helpers, parsing it into a Document with no blocks, and checking the PageInfo fields and warning
 * text that result. Each case goes through read, which fills a fresh PageInfo and a fresh
 * Warnings, so no case sees another's state. The expected messages fix the exact wording, escaping
 * and cutting of what a warning quotes.
 */
#include "vorb-filter/metadata.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vorb-filter/test_support.h"

namespace vorb::filter {
namespace {

// Each helper pastes its argument into the JSON unescaped: str's text must already be JSON-escaped
// (a quote written as \\\" in C++ source), and list and map take their items or "key":value
// entries already joined by commas.
std::string str(const std::string& text) { return R"({"t":"MetaString","c":")" + text + R"("})"; }
std::string inl(const std::string& inlines) { return R"({"t":"MetaInlines","c":)" + inlines + "}"; }
std::string list(const std::string& items) { return R"({"t":"MetaList","c":[)" + items + "]}"; }
std::string map(const std::string& entries) { return R"({"t":"MetaMap","c":{)" + entries + "}}"; }

// What one read produces: the filled page, and everything written to the warnings as one string.
struct Read {
  core::PageInfo page;
  std::string warnings;
};

// Wraps the entries in braces as the metadata object of a document with an empty block list.
Read read(const std::string& meta_entries) {
  const Document doc = testing::document("[]", "{" + meta_entries + "}");
  Read out;
  Warnings warnings;
  read_page_metadata(doc.meta, out.page, warnings);
  out.warnings = warnings.str();
  return out;
}

// The title trims its leading Space and trailing SoftBreak to "A & B"; the description, spaces
// around a no-break space U+00A0, trims to nothing and so is absent, which shows the trim is
// Unicode-aware; a MetaBool date reads as "true".
TEST(PageMetadata, TextFields) {
  const Read r = read(
      R"("title":)" + inl(R"([{"t":"Space"},{"t":"Str","c":"A"},{"t":"Space"},{"t":"Str","c":"&"},
          {"t":"Space"},{"t":"Str","c":"B"},{"t":"SoftBreak"}])") +
      R"(,"subtitle":)" + inl(R"([{"t":"Emph","c":[{"t":"Str","c":"Sub"}]}])") +
      R"(,"description":)" + str(" \u00a0 ") + R"(,"date":{"t":"MetaBool","c":true})");
  EXPECT_EQ(r.page.title, "A & B");
  EXPECT_EQ(r.page.subtitle, "Sub");
  EXPECT_EQ(r.page.description, std::nullopt);
  EXPECT_EQ(r.page.date, "true");
  EXPECT_EQ(r.warnings, "");
}

// Metadata comes out as Pandoc's plain writer gives it: quotations keep curly marks, a citation
// keeps its text (its prefixes and suffixes come with its content).
TEST(PageMetadata, TextKeepsQuotationsAndCitations) {
  const std::string quoted =
      R"([{"t":"Str","c":"Methods"},{"t":"Space"},
          {"t":"Quoted","c":[{"t":"DoubleQuote"},[{"t":"Str","c":"m"}]]},{"t":"Space"},
          {"t":"Str","c":"<&>"},{"t":"Space"},
          {"t":"Quoted","c":[{"t":"SingleQuote"},[{"t":"Emph","c":[{"t":"Str","c":"s"}]}]]}])";
  const std::string cited =
      R"j([{"t":"Cite","c":[[{"citationId":"k","citationPrefix":[],"citationSuffix":[],
          "citationMode":{"t":"NormalCitation"},"citationNoteNum":1,"citationHash":0}],
          [{"t":"Str","c":"(Knuth"},{"t":"Space"},{"t":"Str","c":"1984)"}]]}])j";
  const Read r = read(R"("title":)" + inl(quoted) + R"(,"subtitle":)" + inl(cited) +
                      R"(,"description":{"t":"MetaBlocks","c":[{"t":"Para","c":)" + quoted + "}]}");
  // A DoubleQuote gives U+201C and U+201D, a SingleQuote U+2018 and U+2019 around the emphasized
  // s, and "<&>" comes out as written, not HTML-escaped.
  EXPECT_EQ(r.page.title, "Methods \u201Cm\u201D <&> \u2018s\u2019");
  EXPECT_EQ(r.page.subtitle, "(Knuth 1984)");
  // The same inlines inside a Para in MetaBlocks give the same text as the title, so blocks and
  // inlines read alike.
  EXPECT_EQ(r.page.description, r.page.title);
}
// The language and direction reach the page only as a tag and a direction; anything else is
// reported and left out.
TEST(PageMetadata, LanguageAndDirection) {
  Read r = read(R"("lang":)" + str("ar-EG") + R"(,"dir":)" + str("ltr"));
  EXPECT_EQ(r.page.lang, "ar-EG");
  EXPECT_EQ(r.page.dir, "ltr");
  EXPECT_EQ(r.warnings, "");
  r = read(R"("lang":)" + inl(R"([{"t":"Str","c":"ja"}])"));
  EXPECT_EQ(r.page.lang, "ja");
  EXPECT_EQ(r.page.dir, std::nullopt);
  // The C++ \\\" becomes \" in the JSON, so the value holds a real quote mark; not being a tag, it
  // leaves lang absent and is quoted in the warning.
  r = read(R"("lang":)" + str("ar\\\" onmouseover=x") + R"(,"dir":)" + str("sideways"));
  EXPECT_EQ(r.page.lang, std::nullopt);
  EXPECT_EQ(r.page.dir, std::nullopt);
  EXPECT_EQ(r.warnings,
            "vorb-filter: `lang: ar\" onmouseover=x` is not a language tag (such as en, ja or "
            "ar-EG); the page keeps the site's\n"
            "vorb-filter: `dir: sideways` is not a direction (ltr, rtl or auto)\n");
  // A one-element list is not read for lang: it gives no language.
  EXPECT_EQ(read(R"("lang":)" + list(str("ar"))).page.lang, std::nullopt);
  // What the warnings quote is escaped and cut, as every message quotes a page's text.
  r = read(R"("lang":)" + str("ar\u202eEG\\t" + std::string(180 * 1024, 'x')) + R"(,"dir":)" +
           str("rtl\u2067\u200e"));
  EXPECT_EQ(r.warnings,
            "vorb-filter: `lang: ar\\u202eEG\\x09" + std::string(54, 'x') +
                "\u2026` is not a language tag (such as en, ja or ar-EG); the page keeps "
                "the site's\n"
                "vorb-filter: `dir: rtl\\u2067\\u200e` is not a direction (ltr, rtl or "
                "auto)\n");
  // Only the vorb.access message carries "error:"; the lang and dir messages above do not.
  r = read(R"("vorb":)" + map(R"("access":)" + str("pub\u202elic")));
  EXPECT_EQ(r.warnings,
            "vorb-filter: error: `vorb.access: pub\\u202elic` is not a tier (public, internal or "
            "private)\n");
}

TEST(PageMetadata, ValuesOfOtherShapesGiveNothing) {
  // A map outside a list, or a list, gives no title or subtitle, as meta_text gives none for them;
  // an author map that is not in a list gives no author.
  const Read r = read(R"("title":)" + map(R"("a":)" + str("x")) + R"(,"subtitle":)" +
                      list(str("x")) + R"(,"author":)" + map(R"("name":)" + str("Solo")));
  EXPECT_EQ(r.page.title, std::nullopt);
  EXPECT_EQ(r.page.subtitle, std::nullopt);
  EXPECT_TRUE(r.page.authors.empty());
}

TEST(PageMetadata, AuthorsAndTags) {
  // Of the four authors, the map without "name" and the blank string are skipped, and " Bob " is
  // trimmed. Tags merge categories then tags, dropping repeats: x,y then y,z,x give x,y,z.
  const Read r = read(R"("author":)" +
                      list(str("Alice") + "," + map(R"("name":)" + str(" Bob ")) + "," +
                           map(R"("email":)" + str("x@y")) + "," + str(" ")) +
                      R"(,"categories":)" + list(str("x") + "," + str("y")) + R"(,"tags":)" +
                      list(str("y") + "," + str("z") + "," + str("x")));
  EXPECT_EQ(r.page.authors, (std::vector<std::string>{"Alice", "Bob"}));
  EXPECT_EQ(r.page.tags, (std::vector<std::string>{"x", "y", "z"}));
  // Repeats are dropped by first appearance and nothing is sorted: b,a,b gives b,a.
  EXPECT_EQ(read(R"("tags":)" + list(str("b") + "," + str("a") + "," + str("b"))).page.tags,
            (std::vector<std::string>{"b", "a"}));
  // A single string author counts as a list of one.
  EXPECT_EQ(read(R"("author":)" + str("Single")).page.authors,
            (std::vector<std::string>{"Single"}));
}

TEST(PageMetadata, Order) {
  // The order text is trimmed before it is parsed, since parse_order itself refuses " 1" and "1 ";
  // text that is not a number gives no order and no warning.
  EXPECT_EQ(read(R"("order":)" + str(" 2 ")).page.order, 2.0);
  EXPECT_EQ(read(R"("order":)" + str("second")).page.order, std::nullopt);
  EXPECT_EQ(read(R"("order":)" + str("second")).warnings, "");
  // NaN is kept as an order rather than refused.
  EXPECT_TRUE(std::isnan(read(R"("order":)" + str("NaN")).page.order.value()));
}

TEST(ParseOrder, AcceptsDecimalNumbersAndTheWords) {
  const std::pair<const char*, double> accepted[] = {{"3", 3},
                                                     {"2.5", 2.5},
                                                     {"-1", -1},
                                                     {"+4", 4},
                                                     {"1e3", 1000},
                                                     {"1E-2", 0.01},
                                                     {".5", 0.5},
                                                     {"5.", 5},
                                                     {"1e999", HUGE_VAL},
                                                     {"inf", HUGE_VAL},
                                                     {"-Infinity", -HUGE_VAL},
                                                     {"INF", HUGE_VAL}};
  for (const auto& [text, value] : accepted) EXPECT_EQ(parse_order(text), value) << text;
  EXPECT_TRUE(std::isnan(parse_order("nan").value()));
  // Refused: a sign or dot without digits, an exponent without digits, hex, a decimal comma, any
  // surrounding space, digit separators, a doubled sign, two dots, and a word with letters after
  // it.
  for (const char* text : {"", "+", "-", ".", "e3", "1e", "1e+", "0x10", "1,5", " 1", "1 ",
                           "infinite", "1_000", "--1", "1.2.3", "nan1"}) {
    EXPECT_EQ(parse_order(text), std::nullopt) << text;
  }
}

TEST(PageMetadata, Access) {
  const auto vorb = [](const std::string& entries) { return read(R"("vorb":)" + map(entries)); };
  // A tier must be one of the lower-case words once trimmed: "Internal" is refused with an error
  // and no tier, while " private " is accepted.
  Read r = vorb(R"("access":)" + str("Internal"));
  EXPECT_EQ(r.page.access.tier, std::nullopt);
  EXPECT_EQ(r.warnings,
            "vorb-filter: error: `vorb.access: Internal` is not a tier (public, internal or "
            "private)\n");
  r = vorb(R"("access":)" + str(" private "));
  EXPECT_EQ(r.page.access.tier, core::Tier::Private);
  EXPECT_EQ(r.warnings, "");
  // An access given as a map is another shape: it gives nothing and no warning.
  r = vorb(R"("access":)" + map(R"("tier":)" + str("public")));
  EXPECT_TRUE(r.page.access.empty());
  EXPECT_EQ(r.warnings, "");
  // grants.users is read as a list of texts; absent teams stay empty, and grants alone set no
  // tier.
  r = vorb(R"("grants":)" + map(R"("users":)" + list(str("alice") + "," + str("bob"))));
  EXPECT_EQ(r.page.access.grants.users, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_TRUE(r.page.access.grants.teams.empty());
  EXPECT_EQ(r.page.access.tier, std::nullopt);
  // grants given as a list rather than a map gives no grants.
  r = vorb(R"("grants":)" + list(str("alice")));
  EXPECT_TRUE(r.page.access.empty());
  // "vorb" that is not a map gives no access at all.
  EXPECT_TRUE(read(R"("vorb":)" + str("public")).page.access.empty());
}

}  // namespace
}  // namespace vorb::filter
