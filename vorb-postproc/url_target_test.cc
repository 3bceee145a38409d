/*
 * Checks classify_url through a table of value, page, kind and expected result. Smaller tables
 * cover percent coding, page candidates and short hashes. describe turns each UrlTarget into one
 * string, so a single equality checks both the alternative chosen and a Relative's path and
 * suffix.
 */
#include "vorb-postproc/url_target.h"

#include <gtest/gtest.h>

namespace vorb::postproc {
namespace {

// A classification as one comparable text: "fragment", "relative:<path>|<suffix>", ...
std::string describe(const UrlTarget& t) {
  if (t.is<UrlTarget::Fragment>()) return "fragment";
  if (t.is<UrlTarget::External>()) return "external";
  if (t.is<UrlTarget::Absolute>()) return "absolute";
  if (t.is<UrlTarget::Outside>()) return "outside";
  if (t.is<UrlTarget::Unsafe>()) return "unsafe";
  // Relative is the only alternative left at this point, so std::get cannot fail here.
  const auto& r = std::get<UrlTarget::Relative>(t.value);
  return "relative:" + r.path + "|" + r.suffix;
}

struct ClassifyCase {
  const char* value;
  const char* page;
  UrlKind kind;
  const char* expected;
};

// Lets gtest name a failing parameter by its value and page instead of dumping the struct's bytes.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.value << " on " << c.page; }

class ClassifyUrlTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyUrlTest, Classifies) {
  // Traced rows: "a\\b/c.html" on "n/a.html" turns its backslash into "/" and stacks n, a, b and
  // c.html. In "..\\..\\x" on "n/a.html", the first ".." pops "n" and the second finds the stack
  // empty, giving outside. ".." on "d/p.html" pops "d" and, with no trailing "/", yields an empty
  // path.
  const ClassifyCase& c = GetParam();
  EXPECT_EQ(describe(classify_url(c.value, c.page, c.kind)), c.expected)
      << "value: " << c.value << " page: " << c.page;
}

// One-letter kinds keep each table row on a single line.
constexpr UrlKind L = UrlKind::Link;
constexpr UrlKind F = UrlKind::File;

// The rows cover, in groups: fragments after trimming; other origins spelled with backslashes or
// tabs; schemes allowed only for their kind; schemes split by control characters or led by Unicode
// spaces; colons that make no scheme; and resolution of "..", ".", empty values, suffixes and
// percent escapes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyUrlTest,
    testing::Values(ClassifyCase{"#top", "a.html", L, "fragment"},
                    ClassifyCase{"  #top ", "a.html", L, "fragment"},
                    ClassifyCase{"\u3000#top", "a.html", L, "fragment"},
                    ClassifyCase{"//cdn.example/x.js", "a.html", F, "external"},
                    ClassifyCase{"/x/y.png", "a.html", F, "absolute"},
                    // A backslash is read as "/", and tabs and line breaks are dropped.
                    ClassifyCase{"/\\127.0.0.1:8999/b", "a.html", L, "external"},
                    ClassifyCase{"\\\\host/x", "a.html", L, "external"},
                    ClassifyCase{"/\t/host/x", "a.html", F, "external"},
                    ClassifyCase{"\\x/y", "a.html", L, "absolute"},
                    ClassifyCase{"a\\b/c.html", "n/a.html", L, "relative:n/a/b/c.html|"},
                    ClassifyCase{"a%5Cb.html", "a.html", L, "relative:a\\b.html|"},
                    ClassifyCase{"..\\..\\x", "n/a.html", L, "outside"},
                    ClassifyCase{"http://x.example", "a.html", L, "external"},
                    ClassifyCase{"HTTPS://x.example", "a.html", F, "external"},
                    ClassifyCase{"mailto:a@b.example", "a.html", L, "external"},
                    ClassifyCase{"tel:+1", "a.html", L, "external"},
                    ClassifyCase{"mailto:a@b.example", "a.html", F, "unsafe"},
                    ClassifyCase{"tel:+1", "a.html", F, "unsafe"},
                    ClassifyCase{"javascript:alert(1)", "a.html", L, "unsafe"},
                    ClassifyCase{"java\nscript:alert(1)", "a.html", L, "unsafe"},
                    ClassifyCase{"jav\tas\rcript:alert(1)", "a.html", F, "unsafe"},
                    ClassifyCase{"\u2028javascript:alert(1)", "a.html", L, "unsafe"},
                    ClassifyCase{"\u00A0JavaScript:alert(1)", "a.html", L, "unsafe"},
                    ClassifyCase{"vbscript:msgbox(1)", "a.html", L, "unsafe"},
                    ClassifyCase{"data:image/png;base64,AA", "a.html", L, "unsafe"},
                    ClassifyCase{"data:image/png;base64,AA", "a.html", F, "external"},
                    ClassifyCase{"DATA:IMAGE/JPEG,xx", "a.html", F, "external"},
                    ClassifyCase{"data:image/gif,x", "a.html", F, "external"},
                    ClassifyCase{"data:image/webp,x", "a.html", F, "external"},
                    ClassifyCase{"data:image/svg+xml,<svg>", "a.html", F, "unsafe"},
                    ClassifyCase{"data:text/html,<script>", "a.html", F, "unsafe"},
                    ClassifyCase{"da\nta:image/png,x", "a.html", F, "unsafe"},
                    ClassifyCase{"note:intro.html", "a.html", L, "unsafe"},
                    ClassifyCase{":intro.html", "a.html", L, "relative::intro.html|"},
                    ClassifyCase{"1st:intro.html", "a.html", L, "relative:1st:intro.html|"},
                    ClassifyCase{"a/b:c", "a.html", L, "relative:a/b:c|"},
                    ClassifyCase{"../intro.qmd#goal", "notes/a.html", L,
                                 "relative:intro.qmd|#goal"},
                    ClassifyCase{"../x", "a.html", L, "outside"},
                    ClassifyCase{"../x", "notes/a.html", L, "relative:x|"},
                    ClassifyCase{"", "notes/a.html", L, "relative:notes/|"},
                    ClassifyCase{"   ", "notes/a.html", L, "relative:notes/|"},
                    ClassifyCase{"?q=1", "notes/a.html", L, "relative:notes/|?q=1"},
                    ClassifyCase{"", "a.html", L, "relative:|"},
                    ClassifyCase{"a/./b//../c", "a.html", L, "relative:a/c|"},
                    ClassifyCase{"a/b/", "a.html", L, "relative:a/b/|"},
                    ClassifyCase{"fig.png?raw=1#x", "a.html", F, "relative:fig.png|?raw=1#x"},
                    ClassifyCase{"img/my%20fig.png", "a.html", F, "relative:img/my fig.png|"},
                    ClassifyCase{"%7E/x", "a.html", F, "relative:~/x|"},
                    ClassifyCase{"%FF.png", "a.html", F, "relative:%FF.png|"},
                    ClassifyCase{"a%2Fb", "a.html", F, "relative:a/b|"},
                    ClassifyCase{"%2E%2E/x", "a.html", F, "outside"},
                    ClassifyCase{"x#a?b", "d/e/p.html", L, "relative:d/e/x|#a?b"},
                    ClassifyCase{"..", "d/p.html", L, "relative:|"}));

TEST(PercentDecode, DecodesValidTriplesOnly) {
  // Only complete triples of hexadecimal digits decode, in either case; "%zz" and a trailing "%4"
  // are copied.
  EXPECT_EQ(percent_decode("a%20b%zz%4"), "a b%zz%4");
  EXPECT_EQ(percent_decode("%C3%A9"), "\u00E9");
  EXPECT_EQ(percent_decode("%e2%80%a6"), "\u2026");
  EXPECT_EQ(percent_decode("x%FFy%20"), "x%FFy%20");  // invalid UTF-8: undecoded as a whole
  EXPECT_EQ(percent_decode("%"), "%");
}

TEST(PercentEncodePath, KeepsThePathSafeSet) {
  EXPECT_EQ(percent_encode_path("a-._~/!$&'()*+,;=:@Z9"), "a-._~/!$&'()*+,;=:@Z9");
  // "%", "?" and "#" are encoded, so the result cannot be read as an escape or as the start of a
  // suffix.
  EXPECT_EQ(percent_encode_path("my fig%?#.png"), "my%20fig%25%3F%23.png");
  EXPECT_EQ(percent_encode_path("\u00E9"), "%C3%A9");
}

TEST(PageCandidates, FollowTheSuffixTable) {
  using V = std::vector<std::string>;
  // An empty path and a directory both map to index.html under them.
  EXPECT_EQ(page_candidates(""), V{"index.html"});
  EXPECT_EQ(page_candidates("notes/"), V{"notes/index.html"});
  EXPECT_EQ(page_candidates("a.html"), V{"a.html"});
  EXPECT_EQ(page_candidates("a.qmd"), V{"a.html"});
  EXPECT_EQ(page_candidates("n/a.md"), V{"n/a.html"});
  EXPECT_EQ(page_candidates("a.ipynb"), V{"a.html"});
  EXPECT_EQ(page_candidates("a.Rmd"), V{"a.html"});
  EXPECT_EQ(page_candidates("a.rmd"), V{});
  EXPECT_EQ(page_candidates("n.d/intro"), (V{"n.d/intro.html", "n.d/intro/index.html"}));
  EXPECT_EQ(page_candidates("report.tar.gz"), V{});
  EXPECT_EQ(page_candidates("fig.PNG"), V{});
  EXPECT_EQ(page_candidates("page.HTML"), V{});
}

TEST(ShortHash, CutsToEightCharacters) {
  // The prefix is removed before counting, so eight characters of the digest itself remain.
  EXPECT_EQ(short_hash("blake3:0123456789abcdef"), "01234567");
  EXPECT_EQ(short_hash("0123456789abcdef"), "01234567");
  EXPECT_EQ(short_hash("blake3:abc"), "abc");
  EXPECT_EQ(short_hash(""), "");
}

}  // namespace
}  // namespace vorb::postproc
