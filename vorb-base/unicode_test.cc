/*
 * Tests the functions declared in unicode.h with GoogleTest: UTF-8 validation, decoding, lossy
 * repair and escaping, message shortening, White_Space trimming and splitting, case mapping, and
 * the line breaking rules beside an inline formula. Most tests fill a table of inputs and expected
 * results and loop over it with EXPECT_EQ, streaming the input after "<<" so that a failure names
 * its case. The tests share no state and may run in any order.
 */
#include "vorb-base/unicode.h"

#include <gtest/gtest.h>

#include <array>

namespace vorb::base {
namespace {

// Checks that find_invalid_utf8 and is_valid_utf8 agree: valid exactly when no first invalid
// offset is found.
TEST(Utf8, Validation) {
  struct Case {
    std::string_view text;
    std::optional<size_t> first_invalid;
  };
  // The array's size must equal the number of entries: too many is a compile error, but too few
  // silently pads with value-initialized cases (empty text, nullopt) that always pass. In the long
  // cases "0123456789abcdef" is 16 bytes, so the stray byte sits at 16; in the last case 8 ASCII
  // bytes, a two-byte "é" and 10 more ASCII bytes put the 0xFF at 20. The "a\0b" case passes its
  // length so that the embedded NUL is kept.
  const std::array<Case, 17> cases{{
      {"", std::nullopt},
      {"plain ascii", std::nullopt},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},  // é € 😀
      {"\xF4\x8F\xBF\xBF", std::nullopt},                      // U+10FFFF
      {"a\x80", 1},                                            // stray continuation
      {"ab\xC3", 2},                                           // truncated
      {"\xC0\xAF", 0},                                         // overlong "/"
      {"\xE0\x80\xAF", 0},                                     // overlong, three bytes
      {"\xED\xA0\x80", 0},                                     // surrogate U+D800
      {"\xF4\x90\x80\x80", 0},                                 // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"x\xE2\x82", 1},
      {std::string_view("a\0b", 3), std::nullopt},
      // Long ASCII runs around and across eight-byte steps.
      {"0123456789abcdef\x80", 16},
      {"0123456\xE2\x82\xAC"
       "0123456789",
       std::nullopt},
      {"01234567\xC3\xA9"
       "89abcdefgh\xFF",
       20},
  }};
  for (const auto& c : cases) {
    EXPECT_EQ(find_invalid_utf8(c.text), c.first_invalid) << c.text;
    EXPECT_EQ(is_valid_utf8(c.text), !c.first_invalid.has_value()) << c.text;
  }
}

// Decoding at offset 1 skips the "x" and reads the four-byte emoji; a lone lead byte and an offset
// at the end of the text both give none.
TEST(Utf8, DecodeAndEncode) {
  auto d = decode_utf8("x\xF0\x9F\x98\x80", 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->code_point, U'\U0001F600');
  EXPECT_EQ(d->length, 4u);
  EXPECT_FALSE(decode_utf8("\xC3", 0));
  EXPECT_FALSE(decode_utf8("a", 1));

  EXPECT_EQ(utf8_to_utf32("a\xC3\xA9\xE2\x82\xAC"), std::u32string(U"a\u00E9\u20AC"));
  EXPECT_EQ(utf8_to_utf32("a\xC3"), std::nullopt);
  EXPECT_EQ(utf32_to_utf8(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::string out;
  // A surrogate and a value past U+10FFFF each become the three-byte U+FFFD, so `out` holds two
  // copies.
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A truncated but well-begun sequence is one maximal subpart and gets one replacement; after F0 or
// ED the second byte 80 or A0 is not allowed, so each byte is replaced on its own.
TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a" + r + "z");  // one truncated sequence
  EXPECT_EQ(utf8_lossy("\xF0\x80\x80"), r + r + r);    // F0 80 is never valid: three
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), r + r + r);    // surrogate bytes
  EXPECT_EQ(utf8_lossy("\x80\x80x"), r + r + "x");
}

// With the defaults, line feed and tab pass through, while ESC, BEL, CR, DEL, the C1 CSI and each
// ill-formed byte become four-character "\x" escapes.
TEST(Utf8, EscapeControlKeepsTextAndEscapesWhatATerminalWouldObey) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain é ✓", "plain é ✓"},           {"two\nlines\tand tab", "two\nlines\tand tab"},
      {"a\x1b[31mred", "a\\x1b[31mred"},    {"bell\a cr\r del\x7f", "bell\\x07 cr\\x0d del\\x7f"},
      {"csi \xC2\x9B", "csi \\x9b"},         // U+009B, the one-character CSI
      {"bad \xFF\xFEx", "bad \\xff\\xfex"},  // bytes that are not UTF-8
      {"cut \xE2\x82", "cut \\xe2\\x82"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_control(in), out) << in;
  // LineBreaks::kEscape turns the line feed and tab into "\x0a" and "\x09" as well.
  EXPECT_EQ(escape_control("a\nb\tc\x1b", LineBreaks::kEscape), "a\\x0ab\\x09c\\x1b");
}

// The characters that hide, reorder or split text without showing a glyph of their own, and
// neighbours of them that are ordinary characters.
TEST(Utf8, EscapeInlineEscapesLineBreaksAndFormatCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"alice", "alice"},
      {"a\nb\tc\r\x1b", "a\\x0ab\\x09c\\x0d\\x1b"},
      {"admin\u202e\u2066txt.exe\u2069\u202c", "admin\\u202e\\u2066txt.exe\\u2069\\u202c"},
      {"\u202a\u202b\u202d\u2067\u2068", "\\u202a\\u202b\\u202d\\u2067\\u2068"},
      {"zero\u200bwidth\u200c\u200d\u200e\u200f", "zero\\u200bwidth\\u200c\\u200d\\u200e\\u200f"},
      {"line\u2028para\u2029", "line\\u2028para\\u2029"},
      {"\ufeffbom soft\u00adhyphen arabic\u061cmark",
       "\\ufeffbom soft\\u00adhyphen arabic\\u061cmark"},
      {"word\u2060joiner tag\U000E0041\U000E007F", "word\\u2060joiner tag\\U000e0041\\U000e007f"},
      // Visible neighbours stay: the en space, the narrow no-break space, the replacement
      // character, Hebrew and Arabic letters (shown right to left by their own right).
      {"\u2002\u202f\ufffd\u05d0\u0627 é ✓", "\u2002\u202f\ufffd\u05d0\u0627 é ✓"},
      {"bad \xFF", "bad \\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_inline(in), out) << in;
  // Messages of several lines keep their breaks, and their format characters unless asked.
  EXPECT_EQ(escape_control("a\u202eb\nc"), "a\u202eb\nc");
  // Keeping line breaks and escaping format characters are independent: the line feed and tab
  // stay, U+202E and ESC are escaped.
  EXPECT_EQ(escape_control("a\u202eb\n\tc\x1b", LineBreaks::kKeep, FormatCharacters::kEscape),
            "a\\u202eb\n\tc\\x1b");
  EXPECT_TRUE(is_format_character(0x202E));
  EXPECT_FALSE(is_format_character(U'a'));
}

// The limit counts characters, not bytes: 60 "é" are 120 bytes and stay whole, a 61st makes the
// text cut to 60 plus the ellipsis.
TEST(Utf8, ShortenForMessageCutsAfterSixtyCharacters) {
  const std::string sixty(60, 'a');
  EXPECT_EQ(shorten_for_message(sixty), sixty);
  EXPECT_EQ(shorten_for_message(sixty + "b"), sixty + "\u2026");
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\u00E9";
  EXPECT_EQ(shorten_for_message(wide), wide);  // 120 bytes, 60 characters
  EXPECT_EQ(shorten_for_message(wide + "\u00E9"), wide + "\u2026");
  // Each 0xFF byte counts as one character; shorten_for_message does not escape them, it only
  // cuts.
  EXPECT_EQ(shorten_for_message(std::string(60, '\xFF') + "x"), std::string(60, '\xFF') + "\u2026");
  EXPECT_EQ(shorten_for_message(""), "");
}

// 59 "a" and two U+202E are 61 characters, so the cut keeps 59 "a" and one U+202E and adds the
// ellipsis; only then is U+202E escaped to six characters. Escaping first would count escape text
// and could split an escape.
TEST(Utf8, QuotedValueIsCutThenEscaped) {
  // The cut counts the characters as written, so an escape is never split.
  const std::string rlo_run = std::string(59, 'a') + "\u202e\u202e";
  EXPECT_EQ(quoted_value(rlo_run), std::string(59, 'a') + "\\u202e\u2026");
  // Fourteen characters stay below the limit, so nothing is cut; U+202E, the tab and ESC are
  // escaped, and "[2J" stays as plain text.
  EXPECT_EQ(quoted_value("ar\u202eEG\t\x1b[2J"), "ar\\u202eEG\\x09\\x1b[2J");
  // However long the input, the result is 60 one-byte characters plus the three-byte ellipsis.
  EXPECT_EQ(quoted_value(std::string(180 * 1024, 'x')).size(), 60 + 3u);
}

// Every code point for which is_white_space holds must be in the list, and the count must be 25,
// so the function returns true for exactly the listed set; the ASSERT guards the literal against a
// lost or doubled entry.
TEST(WhiteSpace, HasExactlyTheTwentyFiveCodePoints) {
  const std::u32string white =
      U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
      U"\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
  ASSERT_EQ(white.size(), 25u);
  size_t count = 0;
  // char32_t holds at least 32 bits, so incrementing past 0x10FFFF ends the loop without wrapping;
  // surrogates are tested too.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (is_white_space(cp)) {
      ++count;
      EXPECT_NE(white.find(cp), std::u32string::npos) << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_EQ(count, 25u);
  // Not White_Space, whatever other libraries say.
  EXPECT_FALSE(is_white_space(0x200B));  // zero width space
  EXPECT_FALSE(is_white_space(0xFEFF));
  EXPECT_FALSE(is_white_space(0x180E));
  EXPECT_FALSE(is_white_space(0x1C));
}

TEST(WhiteSpace, Trimming) {
  // Multi-byte White_Space is removed from both ends along with ASCII spaces, tabs and line feeds.
  EXPECT_EQ(trim_white_space(" \t\xC2\xA0text here\xE3\x80\x80\n"), "text here");
  EXPECT_EQ(trim_white_space_start("  a "), "a ");
  EXPECT_EQ(trim_white_space_end("  a \xE2\x80\xA8"), "  a");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");                                 // U+200B stays
  // The spaces outside the ill-formed byte are trimmed, but the byte itself stops the trimming
  // from either side.
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");  // ill-formed bytes stop the trimming
  EXPECT_EQ(trim_white_space("\xC2\xA0"), "");
  // trim_white_space_end must find the lead byte of the last sequence rather than read a trailing
  // continuation byte as a code point.
  EXPECT_EQ(trim_white_space_end("\xA0"), "\xA0");  // a lone continuation byte is not U+00A0
  EXPECT_TRUE(is_blank(" \xE2\x80\x83\t"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" x "));
}

// Full mappings may change the length ("ß" to "SS", the ligature to "FI", "İ" to two code points).
// The lower-case ΣΑΣ expects different bytes for its first and last sigma, so to_lower applies the
// final-sigma form at the end of a word.
TEST(CaseMapping, FullMappings) {
  struct Case {
    std::string_view in, upper, lower;
  };
  const std::array<Case, 7> cases{{
      {"abc XYZ 123", "ABC XYZ 123", "abc xyz 123"},
      {"stra\xC3\x9F"
       "e",
       "STRASSE",
       "stra\xC3\x9F"
       "e"},                                   // ß
      {"\xEF\xAC\x81", "FI", "\xEF\xAC\x81"},  // ﬁ ligature
      {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},   // İ
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // été
      {"", "", ""},
  }};
  for (const auto& c : cases) {
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
  }
  // The ill-formed byte is read as by utf8_lossy, so it becomes U+FFFD after "a" maps to "A".
  EXPECT_EQ(to_upper("a\xFF"), "A\xEF\xBF\xBD");
}

// Only A-Z and a-z change; the two-byte É and é stay, so ascii_iequals tells them apart. Texts of
// unequal length, or a prefix longer than the text, never match.
TEST(CaseMapping, AsciiOnly) {
  EXPECT_EQ(ascii_lowercase("MiXeD \xC3\x89"), "mixed \xC3\x89");
  EXPECT_EQ(ascii_uppercase("MiXeD \xC3\xA9"), "MIXED \xC3\xA9");
  EXPECT_TRUE(ascii_iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(ascii_iequals("ab", "abc"));
  EXPECT_TRUE(ascii_istarts_with("XN--abc", "xn--"));
  EXPECT_FALSE(ascii_istarts_with("xn", "xn--"));
}

// The no-break space separates words because it is White_Space; a limit of 2 drops "c"; a blank
// text gives no words; an ill-formed byte joins the word it touches.
TEST(SplitWhiteSpace, RunsBetweenWhiteSpaceUpToALimit) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("  machine\u00a0host\tlogin  x\n"),
            (V{"machine", "host", "login", "x"}));
  EXPECT_EQ(split_white_space("a b c", 2), (V{"a", "b"}));
  EXPECT_EQ(split_white_space(" \u2003 "), V{});
  EXPECT_EQ(split_white_space("x\xff y"), (V{"x\xff", "y"}));
}

TEST(LineBreaking, CharactersThatStayWithTheirNeighbour) {
  struct Case {
    char32_t cp;
    bool starts;  // may begin a line
    bool ends;    // may end a line
  };
  // `starts` and `ends` say what a line may do, so each flag is the negation of the function
  // tested. Quotation marks are QU and fail both; the em dash and "$" are in neither list.
  const std::array<Case, 26> cases{{
      {U',', false, true},       {U'.', false, true},       {U';', false, true},
      {U':', false, true},       {U'!', false, true},       {U'?', false, true},
      {U')', false, true},       {U']', false, true},       {U'}', false, true},
      {U'\u2019', false, false}, {U'\'', false, false},     {U'"', false, false},
      {U'\u201D', false, false}, {U'\u2026', false, true},  {U'-', false, true},
      {U'\u2013', false, true},  {U'%', false, true},       {U'/', false, true},
      {U'(', true, false},       {U'[', true, false},       {U'\u201C', false, false},
      {U'\u00A0', false, false}, {U'\u2060', false, false}, {U'a', true, true},
      {U'\u2014', true, true},   {U'$', true, true},
  }};
  for (const auto& c : cases) {
    EXPECT_EQ(never_starts_line(c.cp), !c.starts) << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(never_ends_line(c.cp), !c.ends) << static_cast<uint32_t>(c.cp);
  }
  // A value past U+10FFFF gives false.
  EXPECT_FALSE(never_starts_line(0x110000));
}

// What stays on a formula's line in each script: the punctuation beside it, and letters only where
// no line may break between them and that punctuation; never kana or ideographs.
TEST(LineBreaking, PunctuationBesideAFormula) {
  struct Case {
    std::string_view text;
    std::string_view kept;
  };
  const Case after[] = {
      // Latin
      {"),", "),"},
      {").", ")."},
      {"].", "]."},
      {";", ";"},
      {":", ":"},
      {"!?", "!?"},
      {"\u2019s", "\u2019s"},
      {"'s.", "'s."},
      {"\".", "\"."},
      {"-axis", "-"},
      {"%", "%"},
      {"\u2026", "\u2026"},
      {"/s", "/"},
      {"\u00A0m", "\u00A0m"},
      {"\u2009km", ""},
      {"th", ""},
      {"\u2014y", ""},
      {"(a)", ""},
      {"\u201C,", "\u201C,"},
      {"", ""},
      {")\xFF", ")"},
      // Japanese
      {"\u300D\u3068\u66F8\u3044\u305F", "\u300D"},
      {"\u3002\u6B21\u306B", "\u3002"},
      {"\u3001\u307E\u305F", "\u3001"},
      {"\u300F\u3002", "\u300F\u3002"},
      {"\uFF09\u306F", "\uFF09"},
      {"\u30FB\u8A08", "\u30FB"},
      {"\u3092", ""},
      {"\u30FC\u3068", ""},
      {"\u3063\u3066", ""},
      {"\uFF08\u6CE8\uFF09", ""},
      // Chinese
      {"\uFF09\u7684\u503C", "\uFF09"},
      {"\uFF0C\u6240\u4EE5", "\uFF0C"},
      {"\uFF1B", "\uFF1B"},
      {"\uFF1A\u2026", "\uFF1A\u2026"},
      {"\uFF01\uFF1F", "\uFF01\uFF1F"},
      {"\u201D\u3002", "\u201D\u3002"},
      {"\u201C\u4E0B\u4E00\u4E2A\u201D", ""},
      {"\u7684", ""},
      {"\u3011\u3002", "\u3011\u3002"},
      // Korean
      {"\uB294", ""},
      {"),", "),"},
      {"\u300D\uB97C", "\u300D"},
      // Arabic, Hebrew
      {"\u060C \u0648", "\u060C"},
      {"\u061F", "\u061F"},
      {"\u00BB\u060C", "\u00BB\u060C"},
      {"\u0648", ""},
      {"\u05BE\u05D5", "\u05BE"},
      {"\u05D5", ""},
      // Thai, Devanagari
      {"\u201D \u0E04", "\u201D"},
      {"\u0E46", ""},
      {"\u0E01", ""},
      {"\u0964", "\u0964"},
      {"\u0965 \u0915", "\u0965"},
      {"\u0915\u0947", ""},
      // Cyrillic
      {"\u00BB,", "\u00BB,"},
      {"-\u0433\u043E", "-"},
      {"\u043C", ""},
  };
  for (const auto& c : after) {
    // substr(0, n) clamps n to the text's size, so a result past the end would still compare by
    // its prefix.
    EXPECT_EQ(c.text.substr(0, punctuation_after_formula(c.text)), c.kept) << c.text;
  }
  // Each `kept` is the suffix starting at the offset punctuation_before_formula returns. In "f("
  // no break falls between the letter and the bracket, so both stay; in "a (" the space is a break
  // opportunity, so only "(" stays. An ill-formed byte before "(" ends the text taken, and one at
  // the very end leaves nothing.
  const Case before[] = {
      // Latin
      {"(", "("},
      {"f(", "f("},
      {"g(\"", "g(\""},
      {"a (", "("},
      {"[", "["},
      {"Theorem\u00A0", "Theorem\u00A0"},
      {"\u201C", "\u201C"},
      {"l\u2019", "l\u2019"},
      {"a", ""},
      {"\u2014", ""},
      {",", ""},
      {"", ""},
      {"\xFF(", "("},
      {"(\xFF", ""},
      // Japanese
      {"\u3042\u308A\u307E\u3059\u300C", "\u300C"},
      {"\u300E\u300C", "\u300E\u300C"},
      {"\u306F\u3001", ""},
      {"\uFF08", "\uFF08"},
      {"\u3092", ""},
      // Chinese
      {"\u51FD\u6570\uFF08", "\uFF08"},
      {"\u8BF4\u201C", "\u201C"},
      {"\u8BF4\u201D", ""},
      {"\u3010", "\u3010"},
      {"\u7684", ""},
      // Korean
      {"\uD568\uC218(", "("},
      {"\uD568\uC218", ""},
      // Arabic, Hebrew
      {"\u0648\u00AB", "\u0648\u00AB"},
      {"\u0648 \u00AB", "\u00AB"},
      {"\u0648", ""},
      {"\u05D5\u201E", "\u05D5\u201E"},
      {"\u05D5 \u201E", "\u201E"},
      {"\u05D5", ""},
      // Thai, Devanagari
      {"\u0E01 \u201C", "\u201C"},
      {"\u0E01", ""},
      {"\u0915(", "\u0915("},
      {"\u0915", ""},
      // Cyrillic, French
      {"\u043C\u00AB", "\u043C\u00AB"},
      {"\u201E", "\u201E"},
      {"\u00AB\u00A0", "\u00AB\u00A0"},
  };
  for (const auto& c : before) {
    EXPECT_EQ(c.text.substr(punctuation_before_formula(c.text)), c.kept) << c.text;
  }
}

// last_code_point must step back to a lead byte: a stray or truncated trailing sequence gives none
// rather than the "a" before it, and a leading 0xFF makes first_code_point none although "a"
// follows.
TEST(LineBreaking, FirstAndLastCodePoint) {
  EXPECT_EQ(first_code_point("\u2019s"), U'\u2019');
  EXPECT_EQ(last_code_point("d\u2019"), U'\u2019');
  EXPECT_EQ(last_code_point("(\U0001D465"), U'\U0001D465');
  EXPECT_EQ(first_code_point(""), std::nullopt);
  EXPECT_EQ(last_code_point(""), std::nullopt);
  EXPECT_EQ(last_code_point("a\x80"), std::nullopt);
  EXPECT_EQ(last_code_point("a\xE2\x80"), std::nullopt);
  EXPECT_EQ(first_code_point("\xFF"
                             "a"),
            std::nullopt);
}

}  // namespace
}  // namespace vorb::base
