#include "vorb-base/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorb::base {

namespace {

// The bounds of the second byte depend on the lead byte; later continuation bytes are 80..BF.
struct LeadInfo {
  int needed;
  unsigned char lower;
  unsigned char upper;
};

std::optional<LeadInfo> lead_info(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return LeadInfo{1, 0x80, 0xBF};
  if (b == 0xE0) return LeadInfo{2, 0xA0, 0xBF};
  if (b == 0xED) return LeadInfo{2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return LeadInfo{2, 0x80, 0xBF};
  if (b == 0xF0) return LeadInfo{3, 0x90, 0xBF};
  if (b == 0xF4) return LeadInfo{3, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return LeadInfo{3, 0x80, 0xBF};
  return std::nullopt;
}

// Decodes at `pos`; on failure `length` is the size of the maximal ill-formed subpart (at least 1).
bool decode_at(std::string_view text, size_t pos, char32_t& cp, size_t& length) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    cp = b;
    length = 1;
    return true;
  }
  auto info = lead_info(b);
  length = 1;
  if (!info) return false;
  char32_t value = b & (0x3F >> info->needed);
  for (int i = 1; i <= info->needed; ++i) {
    if (pos + i >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[pos + i]);
    const unsigned char lower = i == 1 ? info->lower : 0x80;
    const unsigned char upper = i == 1 ? info->upper : 0xBF;
    if (c < lower || c > upper) return false;
    value = (value << 6) | (c & 0x3F);
    ++length;
  }
  cp = value;
  return true;
}

}  // namespace

std::optional<DecodedCodePoint> decode_utf8(std::string_view text, size_t pos) {
  char32_t cp;
  size_t length;
  if (pos >= text.size() || !decode_at(text, pos, cp, length)) return std::nullopt;
  return DecodedCodePoint{cp, length};
}

std::optional<size_t> find_invalid_utf8(std::string_view text) {
  char32_t cp;
  size_t length;
  for (size_t pos = 0; pos < text.size(); pos += length) {
    // Runs of ASCII, the bulk of most texts, are passed over eight bytes at a time.
    uint64_t word;
    if (pos + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        length = sizeof word;
        continue;
      }
    }
    if (!decode_at(text, pos, cp, length)) return pos;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !find_invalid_utf8(text).has_value(); }

bool is_format_character(char32_t code_point) {
  return code_point == 0x2028 || code_point == 0x2029 ||
         (code_point >= 0x80 && u_charType(static_cast<UChar32>(code_point)) == U_FORMAT_CHAR);
}

namespace {

std::string escape_for_terminal(std::string_view text, LineBreaks line_breaks,
                                FormatCharacters format) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [](std::string& out, unsigned value, char kind, int digits) {
    out += '\\';
    out += kind;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
  };
  std::string out;
  out.reserve(text.size());
  char32_t cp;
  size_t length;
  for (size_t pos = 0; pos < text.size(); pos += length) {
    if (!decode_at(text, pos, cp, length)) {
      length = 1;
      escape(out, static_cast<unsigned char>(text[pos]), 'x', 2);
    } else if ((cp < 0x20 && ((cp != '\n' && cp != '\t') || line_breaks == LineBreaks::kEscape)) ||
               (cp >= 0x7f && cp <= 0x9f)) {
      escape(out, static_cast<unsigned>(cp), 'x', 2);
    } else if (format == FormatCharacters::kEscape && cp >= 0x80 && is_format_character(cp)) {
      if (cp <= 0xffff) {
        escape(out, static_cast<unsigned>(cp), 'u', 4);
      } else {
        escape(out, static_cast<unsigned>(cp), 'U', 8);
      }
    } else {
      out.append(text.substr(pos, length));
    }
  }
  return out;
}

}  // namespace

std::string escape_control(std::string_view text, LineBreaks line_breaks, FormatCharacters format) {
  return escape_for_terminal(text, line_breaks, format);
}

std::string escape_inline(std::string_view text) {
  return escape_for_terminal(text, LineBreaks::kEscape, FormatCharacters::kEscape);
}

std::string shorten_for_message(std::string_view text) {
  size_t pos = 0;
  for (int i = 0; i < 60 && pos < text.size(); ++i) {
    const auto decoded = decode_utf8(text, pos);
    pos += decoded ? decoded->length : 1;
  }
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "\u2026";
}

std::string quoted_value(std::string_view text) { return escape_inline(shorten_for_message(text)); }

std::string_view utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string utf8_lossy(std::string_view text) {
  auto first_bad = find_invalid_utf8(text);
  if (!first_bad) return std::string(text);
  std::string out(text.substr(0, *first_bad));
  char32_t cp;
  size_t length;
  for (size_t pos = *first_bad; pos < text.size(); pos += length) {
    if (decode_at(text, pos, cp, length)) {
      out.append(text.substr(pos, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::optional<std::u32string> utf8_to_utf32(std::string_view text) {
  std::u32string out;
  char32_t cp;
  size_t length;
  for (size_t pos = 0; pos < text.size(); pos += length) {
    if (!decode_at(text, pos, cp, length)) return std::nullopt;
    out += cp;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf32_to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

bool is_white_space(char32_t cp) {
  return cp <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(cp));
}

namespace {

ULineBreak line_break_class(char32_t cp) {
  if (cp > 0x10FFFF) return U_LB_UNKNOWN;
  return static_cast<ULineBreak>(u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_LINE_BREAK));
}

}  // namespace

bool never_starts_line(char32_t cp) {
  switch (line_break_class(cp)) {
    case U_LB_CLOSE_PUNCTUATION:
    case U_LB_CLOSE_PARENTHESIS:
    case U_LB_EXCLAMATION:
    case U_LB_INFIX_NUMERIC:
    case U_LB_QUOTATION:
    case U_LB_INSEPARABLE:
    case U_LB_NONSTARTER:
    case U_LB_HYPHEN:
    case U_LB_BREAK_AFTER:
    case U_LB_BREAK_SYMBOLS:
    case U_LB_POSTFIX_NUMERIC:
    case U_LB_GLUE:
    case U_LB_WORD_JOINER:
      return true;
    default:
      return false;
  }
}

bool never_ends_line(char32_t cp) {
  switch (line_break_class(cp)) {
    case U_LB_OPEN_PUNCTUATION:
    case U_LB_QUOTATION:
    case U_LB_GLUE:
    case U_LB_WORD_JOINER:
      return true;
    default:
      return false;
  }
}

namespace {

// Fullwidth, wide or halfwidth: the East Asian characters of UAX #14's quotation rules.
bool is_east_asian(char32_t cp) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_FULLWIDTH:
    case U_EA_WIDE:
    case U_EA_HALFWIDTH:
      return true;
    default:
      return false;
  }
}

bool is_quotation(char32_t cp, UCharCategory category) {
  return u_charType(static_cast<UChar32>(cp)) == category && line_break_class(cp) == U_LB_QUOTATION;
}

// The code point that ends at byte `end` (> 0) of a text, and where it starts.
struct PreviousCodePoint {
  char32_t code_point;
  size_t start;
};

// None when the bytes before `end` are not well-formed UTF-8.
std::optional<PreviousCodePoint> decode_before(std::string_view text, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const auto decoded = decode_utf8(text, start);
  if (!decoded || start + decoded->length != end) return std::nullopt;
  return PreviousCodePoint{decoded->code_point, start};
}

}  // namespace

namespace {

// ICU's line breaking for a thread, made once: making an iterator reads and builds its rules.
class LineBreaks {
 public:
  LineBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    iterator_ = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_FAILURE(status)) iterator_ = nullptr;
  }
  ~LineBreaks() {
    if (iterator_ != nullptr) ubrk_close(iterator_);
  }
  LineBreaks(const LineBreaks&) = delete;
  LineBreaks& operator=(const LineBreaks&) = delete;

  // The line break opportunity of `text` at or after byte `pos` (after: true) or at or before it
  // (after: false); `pos` itself when ICU cannot tell.
  size_t nearest(std::string_view text, size_t pos, bool after) {
    if (iterator_ == nullptr || text.size() > INT32_MAX) return pos;
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    // A UTF-8 UText's indexes are byte offsets; the iterator keeps a shallow clone, used only here.
    utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    ubrk_setUText(iterator_, &utext, &status);
    size_t found = pos;
    if (U_SUCCESS(status)) {
      const auto at = static_cast<int32_t>(pos);
      if (!ubrk_isBoundary(iterator_, at)) {
        const int32_t next = after ? ubrk_following(iterator_, at) : ubrk_preceding(iterator_, at);
        if (next != UBRK_DONE) found = static_cast<size_t>(next);
      }
    }
    utext_close(&utext);
    return found;
  }

 private:
  UBreakIterator* iterator_ = nullptr;
};

// The same for text beside an inline formula (after: true when the text follows it), read with an
// ideograph standing for the formula, so that the rules that look back or ahead see a character
// there (a hyphen after a formula is not one that starts a word).
size_t nearest_line_break_beside_formula(std::string_view text, size_t pos, bool after) {
  static constexpr std::string_view kFormula = "\u6C34";
  thread_local LineBreaks line_breaks;
  thread_local std::string context;  // reused: no allocation once it has grown
  if (after) {
    context.assign(kFormula).append(text);
    return line_breaks.nearest(context, pos + kFormula.size(), true) - kFormula.size();
  }
  context.assign(text).append(kFormula);
  return std::min(line_breaks.nearest(context, pos, false), text.size());
}

// The characters that may join the punctuation beside a formula because no line may be broken
// between them and it: not East Asian ones, which ICU's rules before Unicode 15.1 tie to a
// quotation mark that UAX #14 now lets them break from, nor white space other than no-break space.
bool may_join(char32_t cp) {
  return !is_east_asian(cp) && (!is_white_space(cp) || line_break_class(cp) == U_LB_GLUE);
}

}  // namespace

size_t punctuation_after_formula(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_utf8(text, pos);
    if (!decoded) break;
    const char32_t cp = decoded->code_point;
    if (!never_starts_line(cp)) break;
    if (is_white_space(cp) && line_break_class(cp) != U_LB_GLUE) break;
    const size_t next = pos + decoded->length;
    if (next < text.size() && is_quotation(cp, U_INITIAL_PUNCTUATION)) {
      const auto after = decode_utf8(text, next);
      if (after && is_east_asian(after->code_point)) break;
    }
    pos = next;
  }
  if (pos == 0 || pos == text.size()) return pos;
  // What follows the punctuation without a break opportunity ("s" after an apostrophe) stays
  // with it too.
  const size_t end = std::min(nearest_line_break_beside_formula(text, pos, true), text.size());
  while (pos < end) {
    const auto decoded = decode_utf8(text, pos);
    if (!decoded || !may_join(decoded->code_point)) break;
    pos += decoded->length;
  }
  return pos;
}

size_t punctuation_before_formula(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const auto decoded = decode_before(text, end);
    if (!decoded) break;
    const char32_t cp = decoded->code_point;
    const size_t start = decoded->start;
    if (!never_ends_line(cp)) break;
    if (start > 0 && is_quotation(cp, U_FINAL_PUNCTUATION)) {
      const auto before = decode_before(text, start);
      if (before && is_east_asian(before->code_point)) break;
    }
    end = start;
  }
  if (end == text.size() || end == 0) return end;
  // What precedes the punctuation without a break opportunity ("f" before a bracket) stays with
  // it too.
  const size_t start = nearest_line_break_beside_formula(text, end, false);
  while (end > start) {
    const auto decoded = decode_before(text, end);
    if (!decoded || !may_join(decoded->code_point)) break;
    end = decoded->start;
  }
  return end;
}

std::optional<char32_t> first_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto decoded = decode_utf8(text, 0);
  if (!decoded) return std::nullopt;
  return decoded->code_point;
}

std::optional<char32_t> last_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto decoded = decode_before(text, text.size());
  if (!decoded) return std::nullopt;
  return decoded->code_point;
}

std::string_view trim_white_space_start(std::string_view text) {
  char32_t cp;
  size_t length;
  size_t pos = 0;
  while (pos < text.size() && decode_at(text, pos, cp, length) && is_white_space(cp)) pos += length;
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point: at most four bytes, skipping continuations.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    char32_t cp;
    size_t length;
    if (!decode_at(text, start, cp, length) || start + length != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

bool is_blank(std::string_view text) { return trim_white_space_start(text).empty(); }

namespace {

enum class Case { kUpper, kLower };

std::string map_case(std::string_view text, Case which) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no Turkish or Lithuanian special cases.
  if (which == Case::kUpper) {
    icu::CaseMap::utf8ToUpper("", 0, valid, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower("", 0, valid, sink, nullptr, status);
  }
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, Case::kUpper); }
std::string to_lower(std::string_view text) { return map_case(text, Case::kLower); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const auto first = decode_utf8(text, 0);
  const size_t length = first ? first->length : 1;
  std::string out = to_upper(text.substr(0, length));
  out.append(text.substr(length));
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view text, size_t max_words) {
  std::vector<std::string_view> words;
  while (words.size() < max_words) {
    text = trim_white_space_start(text);
    if (text.empty()) break;
    size_t end = 0;
    while (end < text.size()) {
      auto decoded = decode_utf8(text, end);
      if (decoded && is_white_space(decoded->code_point)) break;
      end += decoded ? decoded->length : 1;
    }
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

}  // namespace vorb::base
