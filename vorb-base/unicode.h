#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorb::base {

// ---- UTF-8 ----

// One code point read from UTF-8: its value and the number of bytes it took.
struct DecodedCodePoint {
  char32_t code_point;
  size_t length;
};

// Reads the code point that starts at byte `pos` of `text` (pos < text.size()). None when the
// bytes there are not well-formed UTF-8 (overlong forms, surrogates, values past U+10FFFF,
// truncated or stray continuation bytes).
std::optional<DecodedCodePoint> decode_utf8(std::string_view text, size_t pos);

// True when `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// The byte offset of the first ill-formed sequence, none when `text` is well-formed.
std::optional<size_t> find_invalid_utf8(std::string_view text);

// The longest start of `text` of at most `limit` bytes that does not end inside a UTF-8 sequence
// (it stops before the lead byte of the sequence that the limit would cut).
std::string_view utf8_prefix(std::string_view text, size_t limit);

// `text` with each maximal ill-formed subsequence replaced by U+FFFD, as the WHATWG Encoding
// Standard's UTF-8 decoder does.
std::string utf8_lossy(std::string_view text);

// Whether escape_control keeps line feeds and tabs (a message of several lines) or escapes them
// too (a name, which must stay on its line).
enum class LineBreaks { kKeep, kEscape };

// Whether escape_control keeps the format characters (is_format_character) or writes them as
// escape_inline does.
enum class FormatCharacters { kKeep, kEscape };

// `text` made safe to print on a terminal: control characters (C0, DEL and the C1 range
// U+0080-U+009F; line feed and tab only with LineBreaks::kEscape) are written as "\x1b" (two
// hexadecimal digits, lower case), and each byte that is not part of well-formed UTF-8 as "\xff",
// so that a file name can neither start an escape sequence nor hide its real bytes. With
// FormatCharacters::kEscape, format characters are written as "\u202e" too. Everything else is
// kept.
std::string escape_control(std::string_view text, LineBreaks line_breaks = LineBreaks::kKeep,
                           FormatCharacters format = FormatCharacters::kKeep);

// True for the characters that change how the text around them is shown while showing nothing
// themselves: Unicode's format characters (general category Cf, ICU's table: among them the soft
// hyphen U+00AD, the Arabic letter mark U+061C, the zero-width characters and direction marks
// U+200B-U+200F, the embeddings and overrides U+202A-U+202E, the isolates U+2066-U+2069, U+FEFF
// and the tag characters U+E0001-U+E007F) and the line and paragraph separators U+2028, U+2029.
bool is_format_character(char32_t code_point);

// Text from outside the program (a hub's answer) shown within one line: escape_control with line
// breaks and tabs escaped, and each format character (is_format_character) written as "\u202e"
// (four lower-case hexadecimal digits; "\U000e0041" past U+FFFF). Such a text can neither start a
// line of its own nor reorder, hide or split what a user reads and copies.
std::string escape_inline(std::string_view text);

// A value quoted in a message: more than 60 characters (Unicode scalar values; a byte that is not
// UTF-8 counts as one) become the first 60 followed by "…"; shorter texts are used unchanged.
std::string shorten_for_message(std::string_view text);

// A value taken from a page or from a child's output, quoted within a message line:
// shorten_for_message, then escape_inline, so that it is short and can neither break the line
// nor reorder or hide what follows it.
std::string quoted_value(std::string_view text);

// Decodes well-formed UTF-8 into code points; none when `text` is not well-formed.
std::optional<std::u32string> utf8_to_utf32(std::string_view text);

// Appends the UTF-8 form of `code_point`; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
std::string utf32_to_utf8(std::u32string_view text);

// ---- White_Space ----

// True for the 25 code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without leading and/or trailing White_Space code points. Ill-formed bytes are not
// White_Space and stop the trimming.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// True when `text` is empty or holds only White_Space code points.
bool is_blank(std::string_view text);

// The words of `text`: its runs of characters between White_Space, in order; at most
// `max_words` of them. Invalid UTF-8 bytes count as word characters.
std::vector<std::string_view> split_white_space(std::string_view text, size_t max_words = SIZE_MAX);

// ---- Line breaking ----

// Classes of UAX #14 (Unicode's line breaking algorithm), read from ICU's Line_Break property.
// An inline formula is an atomic inline, at whose edges browsers allow a break whatever the
// character beside it; these say which characters must stay on the formula's line.

// True for the characters before which UAX #14 never breaks: closing punctuation and brackets (CL,
// CP), "!" and "?" (EX), the comma, full stop, colon and semicolon (IS), quotation marks and
// apostrophes (QU), ellipses (IN), non-starters (NS), hyphens and dashes that break only after
// themselves (HY, BA), "/" (SY), postfix signs such as "%" and "°" (PO), and the no-break space
// and word joiner (GL, WJ). Small kana and the prolonged sound mark (CJ) are not among them: with
// CSS's normal line breaking a line may start with them, as with any other kana.
bool never_starts_line(char32_t code_point);

// True for the characters after which UAX #14 never breaks: opening punctuation and brackets
// (OP), quotation marks (QU), and the no-break space and word joiner (GL, WJ).
bool never_ends_line(char32_t code_point);

// The text a line may not be broken from an inline formula at, the formula taken as one ideograph.
// After a formula: the length in bytes of the start of `text` made of the run of characters for
// which never_starts_line holds ("),", "」", "。", "\u2019"), white space other than the no-break
// spaces left out, and of what follows that run up to the first line break opportunity ICU finds
// (the "s" of "\u2019s"). Before a formula: the byte offset where the end of `text` starts that is
// made of the run of characters for which never_ends_line holds ("(", "「", "\u00AB\u00A0") and of
// what precedes it back to a line break opportunity (the "f" of "f("). A quotation mark that opens
// (Unicode's Pi) followed by an East Asian wide character, or one that closes (Pf) preceded by
// one, belongs to the East Asian text beside it, which a line may break from (UAX #14 since
// Unicode 15.1), and ends the run. East Asian characters and white space other than the no-break
// spaces never join: Japanese and Chinese text beside a formula keeps its break opportunities.
// Ill-formed UTF-8 ends the text taken.
size_t punctuation_after_formula(std::string_view text);
size_t punctuation_before_formula(std::string_view text);

// The first and the last code point of `text`; none when it is empty or its bytes there are not
// well-formed UTF-8.
std::optional<char32_t> first_code_point(std::string_view text);
std::optional<char32_t> last_code_point(std::string_view text);

// ---- Case mapping ----

// Full Unicode case mappings, locale-independent ("ß" upper-cases to "SS", "İ" lower-cases to
// "i̇"). Ill-formed input is read as by utf8_lossy.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// `text` with its first character replaced by its full upper-case mapping (which may be longer:
// "ß" gives "SS"); the rest unchanged.
std::string capitalize_first(std::string_view text);

// ASCII-only case mapping and comparison: bytes outside A-Z / a-z are left alone.
char ascii_lower(char c);
char ascii_upper(char c);
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

}  // namespace vorb::base
