/*
 * Splits an HTML document into tokens that hold offset spans into the input instead of copies:
 * text runs, start and end tags with the spans of their raw attributes, comments, doctypes and an
 * end-of-input token. next() drives it. Each call scans from pos_ with the scanner that state_
 * selects and returns the text before the next markup; that markup is parsed into markup_, flagged
 * by has_pending_, and returned by the following call. The text states end only at the end tag
 * whose name equals last_start_tag_, and every completed tag sets state_ back to data. Tokens are
 * members returned by reference, so each call overwrites what the previous one returned.
 */
#include "html-rewriter/tokenizer.h"

#include <array>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vorb::html {
namespace {

// The input stream's CR is a line break (the preprocessing turns it into LF), so it is white
// space here too.
inline bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}
// Character classes of the tag states, as bits, so that each loop tests one table entry.
enum : uint8_t { kSpaceBit = 1, kSlashBit = 2, kGtBit = 4, kEqualsBit = 8, kUpperBit = 16 };

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {' ', '\n', '\t', '\f', '\r'}) t[c] = kSpaceBit;
  t['/'] = kSlashBit;
  t['>'] = kGtBit;
  t['='] = kEqualsBit;
  // The upper-case bit lets parse_tag note whether a tag name needs lower-casing, without a second
  // pass over the name.
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpperBit;
  return t;
}
constexpr std::array<uint8_t, 256> kClasses = make_classes();

inline bool in_class(char c, uint8_t bits) {
  return kClasses[static_cast<unsigned char>(c)] & bits;
}

// The end of an unquoted attribute value that starts at `i`: the first white space or ">" at or
// after it, or the end of the input. Values such as URLs run long; sixteen bytes are tested at once
// where the processor can.
inline std::size_t unquoted_value_end(std::string_view in, std::size_t i) {
  const std::size_t n = in.size();
#ifdef __SSE2__
  const char* p = in.data();
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                ff = _mm_set1_epi8('\f'), cr = _mm_set1_epi8('\r'), gt = _mm_set1_epi8('>');
  // Each 16-byte block is compared against the six stop bytes, and movemask packs one bit per
  // byte. With '>' at offset 1 of the block and no stop byte before it, the lowest set bit is bit
  // 1, so i + 1 is returned. The scalar loop below finishes the last, shorter block.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, ff))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, gt)));
    if (const int mask = _mm_movemask_epi8(hit)) return i + __builtin_ctz(mask);
  }
#endif
  while (i < n && !in_class(in[i], kSpaceBit | kGtBit)) ++i;
  return i;
}

// OR-ing with 0x20 folds upper-case letters onto lower-case, and the unsigned subtraction turns
// anything below 'a' into a large value, so one comparison covers both ranges. For example, '['
// becomes '{', which is 'a' + 26, and fails.
inline bool is_alpha(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Only the input side is lower-cased, so word must be passed in lower case. Input too short to
// hold word never matches.
bool starts_with_nocase(std::string_view in, std::size_t at, std::string_view word) {
  if (in.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(in[at + k]) != word[k]) return false;
  }
  return true;
}

}  // namespace

// The loop repeats when a scan yields no text. Markup found right at pos_ is then taken from
// markup_ on the next turn, and dropped markup such as "</>" has already moved pos_ past itself.
const Token& Tokenizer::next() {
  for (;;) {
    if (has_pending_) {
      has_pending_ = false;
      return markup_;
    }
    if (pos_ >= in_.size()) {
      text_.kind = Token::Kind::kEof;
      // raw starts at unfinished_tag_, which unfinished_tag sets to the '<' of a tag cut off by
      // the end of the input.
      text_.raw = {unfinished_tag_, in_.size()};
      return text_;
    }
    const std::size_t start = pos_;
    const TokenizerState state = state_;
    std::size_t text_end = start;
    switch (state) {
      case TokenizerState::kData:
        text_end = scan_data();
        break;
      case TokenizerState::kRcData:
      case TokenizerState::kRawText:
        text_end = scan_text_until_end_tag();
        break;
      case TokenizerState::kScriptData:
        text_end = scan_script_data();
        break;
      case TokenizerState::kPlainText:
        // PLAINTEXT never leaves its state: the rest of the input is one text token.
        text_end = pos_ = in_.size();
        break;
      case TokenizerState::kCDataSection:
        // A CDATA section becomes text of its own kind, and once it ends the tokenizer is back in
        // data state.
        scan_cdata(text_);
        state_ = TokenizerState::kData;
        return text_;
    }
    // Empty text is never returned.
    if (text_end > start) {
      text_.kind = Token::Kind::kText;
      text_.raw = text_.text = {start, text_end};
      text_.text_state = state;
      return text_;
    }
  }
}

// A tag cut off by the end of the input is no token: browsers drop it.
Tokenizer::Markup Tokenizer::unfinished_tag(std::size_t at) {
  unfinished_tag_ = at;
  pos_ = in_.size();
  return Markup::kIgnored;
}

// A '<' that starts no markup is plain text, and the search resumes after it. For "ab<p>", the
// text "ab" is returned now and the start tag, already parsed into markup_, on the next call.
std::size_t Tokenizer::scan_data() {
  const char* base = in_.data();
  std::size_t p = pos_;
  for (;;) {
    const void* hit = std::memchr(base + p, '<', in_.size() - p);
    if (!hit) {
      pos_ = in_.size();
      return in_.size();
    }
    const std::size_t at = static_cast<const char*>(hit) - base;
    Markup m = markup_in_data(at, markup_);
    if (m == Markup::kToken) {
      has_pending_ = true;
      return at;
    }
    // Dropped markup ends the text before it. pos_ already points past that markup, or to the end
    // of the input for a cut-off tag.
    if (m == Markup::kIgnored) return at;
    p = at + 1;
  }
}

Tokenizer::Markup Tokenizer::markup_in_data(std::size_t at, Token& token) {
  // A '<' as the last byte is text.
  if (at + 1 >= in_.size()) return Markup::kNone;
  const char c = in_[at + 1];
  if (is_alpha(c)) {
    if (parse_tag(at, at + 1, Token::Kind::kStartTag, token)) return Markup::kToken;
    return unfinished_tag(at);
  }
  if (c == '/') {
    if (at + 2 >= in_.size()) return Markup::kNone;
    const char d = in_[at + 2];
    if (is_alpha(d)) {
      if (parse_tag(at, at + 2, Token::Kind::kEndTag, token)) return Markup::kToken;
      return unfinished_tag(at);
    }
    // "</>" produces no token at all; pos_ skips its three bytes.
    if (d == '>') {
      pos_ = at + 3;
      return Markup::kIgnored;
    }
    // "</" followed by anything but a letter or ">" starts a bogus comment whose data begins after
    // the slash.
    parse_bogus_comment(at, at + 2, token);
    return Markup::kToken;
  }
  if (c == '!') {
    if (in_.compare(at + 2, 2, "--") == 0) {
      parse_comment(at, token);
    } else if (starts_with_nocase(in_, at + 2, "doctype")) {
      parse_doctype(at, token);
    } else if (cdata_allowed_ && in_.compare(at + 2, 7, "[CDATA[") == 0) {
      pos_ = at + 9;
      scan_cdata(token);
      token.raw.begin = at;
    } else {
      parse_bogus_comment(at, at + 2, token);
    }
    return Markup::kToken;
  }
  if (c == '?') {
    // "<?" gives a bogus comment whose data keeps the '?', so "<?x?>" yields data "?x?".
    parse_bogus_comment(at, at + 1, token);
    return Markup::kToken;
  }
  return Markup::kNone;
}

// CDATA section state: everything up to "]]>" is text.
std::size_t Tokenizer::scan_cdata(Token& token) {
  // text excludes the closing "]]>", while raw runs from the start of the text to past that
  // closing. Without a closing, the text runs to the end of the input and cut_off is set.
  const std::size_t start = pos_;
  std::size_t end = in_.find("]]>", start);
  token.kind = Token::Kind::kText;
  token.text_state = TokenizerState::kCDataSection;
  token.cut_off = end == std::string_view::npos;
  if (token.cut_off) {
    token.text = {start, in_.size()};
    pos_ = in_.size();
  } else {
    token.text = {start, end};
    pos_ = end + 3;
  }
  token.raw = {start, pos_};
  return token.text.end;
}

// Only letters count as the name, so "</titles>" after title fails on length. A name that reaches
// the end of the input is never appropriate, which keeps a trailing "</title" as text. The input
// is lower-cased before comparing, so "</TITLE>" matches when last_start_tag_ holds "title".
bool Tokenizer::appropriate_end_tag(std::size_t name_begin, std::size_t& name_end) const {
  std::size_t i = name_begin;
  while (i < in_.size() && is_alpha(in_[i])) ++i;
  name_end = i;
  if (i == name_begin || i >= in_.size()) return false;
  const char after = in_[i];
  if (!(is_space(after) || after == '/' || after == '>')) return false;
  if (i - name_begin != last_start_tag_.size()) return false;
  for (std::size_t k = 0; k < last_start_tag_.size(); ++k) {
    if (lower(in_[name_begin + k]) != last_start_tag_[k]) return false;
  }
  return true;
}

// At "<" in RCDATA, RAWTEXT or script data: only the appropriate end tag is markup.
Tokenizer::Markup Tokenizer::end_tag_in_text(std::size_t at, Token& token) {
  if (at + 2 >= in_.size() || in_[at + 1] != '/') return Markup::kNone;
  std::size_t name_end;
  if (!appropriate_end_tag(at + 2, name_end)) return Markup::kNone;
  // parse_tag fails only when the input ends before '>', and the end tag is then dropped as
  // unfinished.
  if (parse_tag(at, at + 2, Token::Kind::kEndTag, token)) {
    has_pending_ = true;
    return Markup::kToken;
  }
  return unfinished_tag(at);
}

std::size_t Tokenizer::scan_text_until_end_tag() {
  const char* base = in_.data();
  std::size_t p = pos_;
  for (;;) {
    const void* hit = std::memchr(base + p, '<', in_.size() - p);
    if (!hit) {
      pos_ = in_.size();
      return in_.size();
    }
    const std::size_t at = static_cast<const char*>(hit) - base;
    // Both a parsed end tag and a dropped unfinished one end the text here and return the
    // tokenizer to data state.
    if (end_tag_in_text(at, markup_) != Markup::kNone) {
      state_ = TokenizerState::kData;
      return at;
    }
    p = at + 1;
  }
}

// Script data with its escaped and double-escaped states. Only the "script" end tag outside the
// double-escaped states ends the text.
std::size_t Tokenizer::scan_script_data() {
  // Sub-states of script data. The escaped states follow "<!--", the double-escaped ones follow a
  // "<script" inside that, and each Dash state counts the dashes just seen. They live only for
  // this call, which scans to the end tag or to the end of the input.
  enum class S {
    kData,
    kEscaped,
    kEscapedDash,
    kEscapedDashDash,
    kDouble,
    kDoubleDash,
    kDoubleDashDash
  };
  const char* base = in_.data();
  const std::size_t n = in_.size();
  std::size_t i = pos_;
  S s = S::kData;
  while (i < n) {
    if (s == S::kData) {
      const void* hit = std::memchr(base + i, '<', n - i);
      if (!hit) break;
      const std::size_t at = static_cast<const char*>(hit) - base;
      if (end_tag_in_text(at, markup_) != Markup::kNone) {
        state_ = TokenizerState::kData;
        return at;
      }
      i = at + 1;
      // "<!--" leads straight to the two-dash escaped state, so "<!-->" returns to plain script
      // data at once.
      if (in_.compare(i, 3, "!--") == 0) {
        i += 3;
        s = S::kEscapedDashDash;
      }
      continue;
    }
    const char c = in_[i];
    const bool doubled = s == S::kDouble || s == S::kDoubleDash || s == S::kDoubleDashDash;
    // A dash moves one step toward the two-dash states, and further dashes keep them there. The
    // escaped states with one or two dashes both become kEscapedDashDash.
    if (c == '-') {
      s = (s == S::kEscaped)      ? S::kEscapedDash
          : (s == S::kDouble)     ? S::kDoubleDash
          : (s == S::kDoubleDash) ? S::kDoubleDashDash
          : doubled               ? s
                                  : S::kEscapedDashDash;
      ++i;
    } else if (c == '>' && (s == S::kEscapedDashDash || s == S::kDoubleDashDash)) {
      s = S::kData;
      ++i;
    } else if (c == '<') {
      const std::size_t at = i;
      ++i;
      // Outside double escape, a '<' may start the "script" end tag. Otherwise a "<script"
      // followed by a blank, "/" or ">" enters double escape, and any other name made of letters
      // is skipped whole.
      if (!doubled) {
        s = S::kEscaped;
        if (end_tag_in_text(at, markup_) != Markup::kNone) {
          state_ = TokenizerState::kData;
          return at;
        }
        if (i < n && is_alpha(in_[i])) {
          // Script data double escape start: "<script" followed by a blank, "/" or ">".
          std::size_t e = i;
          while (e < n && is_alpha(in_[e])) ++e;
          if (e < n && (is_space(in_[e]) || in_[e] == '/' || in_[e] == '>')) {
            if (e - i == 6 && starts_with_nocase(in_, i, "script")) s = S::kDouble;
            i = e + 1;
          } else {
            i = e;
          }
        }
      } else {
        // Inside double escape no end tag ends the text. Only "</script" followed by a delimiter
        // returns to the escaped state, and any '<' clears the dash count.
        s = S::kDouble;
        if (i < n && in_[i] == '/') {
          // Script data double escape end.
          std::size_t e = i + 1;
          while (e < n && is_alpha(in_[e])) ++e;
          if (e < n && (is_space(in_[e]) || in_[e] == '/' || in_[e] == '>')) {
            if (e - i - 1 == 6 && starts_with_nocase(in_, i + 1, "script")) s = S::kEscaped;
            i = e + 1;
          } else {
            i = e;
          }
        }
      }
    } else {
      // Any other character clears the dash count and keeps the escape level.
      s = doubled ? S::kDouble : S::kEscaped;
      ++i;
    }
  }
  // With no end tag found, the rest is text and state_ stays script data.
  pos_ = n;
  return n;
}

// Answers false without moving pos_ when the input ends before the closing '>', and the callers
// then drop the tag. Otherwise token gets spans for the name and for each attribute, and pos_
// moves past '>'.
[[gnu::flatten]] bool Tokenizer::parse_tag(std::size_t at, std::size_t name_begin, Token::Kind kind,
                                           Token& token) {
  const std::size_t n = in_.size();
  std::size_t i = name_begin;
  uint8_t seen = 0;  // the classes of the name's characters
  for (; i < n; ++i) {
    const uint8_t c = kClasses[static_cast<unsigned char>(in_[i])];
    if (c & (kSpaceBit | kSlashBit | kGtBit)) break;
    seen |= c;
  }
  // A name that runs to the end of the input leaves the tag unfinished.
  if (i >= n) return false;
  token.kind = kind;
  token.name = {name_begin, i};
  token.name_has_upper = (seen & kUpperBit) != 0;
  token.attributes.clear();
  token.self_closing = false;
  for (;;) {
    // Before attribute name.
    while (i < n && in_class(in_[i], kSpaceBit)) ++i;
    if (i >= n) return false;
    char c = in_[i];
    if (c == '>') break;
    // A '/' not directly before '>' is skipped like a blank, so "<br/ x>" still reads attribute x.
    if (c == '/') {
      // Self-closing start tag state.
      ++i;
      if (i >= n) return false;
      if (in_[i] == '>') {
        token.self_closing = true;
        break;
      }
      continue;
    }
    // Attribute name; a leading "=" belongs to the name.
    RawAttribute attr;
    // The first character is taken unconditionally, so "<a =b>" yields an attribute named "=b".
    attr.name.begin = i++;
    while (i < n && !in_class(in_[i], kSpaceBit | kSlashBit | kGtBit | kEqualsBit)) ++i;
    attr.name.end = i;
    // After attribute name.
    while (i < n && is_space(in_[i])) ++i;
    if (i >= n) return false;
    if (in_[i] != '=') {
      // An attribute without a value gets an empty value span at the end of its name, and its
      // whole span covers only the name.
      attr.value = {attr.name.end, attr.name.end};
      attr.whole = {attr.name.begin, attr.name.end};
      token.attributes.push_back(attr);
      continue;
    }
    // Before attribute value.
    ++i;
    while (i < n && is_space(in_[i])) ++i;
    if (i >= n) return false;
    c = in_[i];
    if (c == '"' || c == '\'') {
      const void* q = std::memchr(in_.data() + i + 1, c, n - i - 1);
      if (!q) return false;
      const std::size_t close = static_cast<const char*>(q) - in_.data();
      // value excludes the quotes, while whole runs through the closing quote. No blank is needed
      // before the next attribute, so "a='1'b" gives two attributes.
      attr.value = {i + 1, close};
      i = close + 1;
      attr.whole = {attr.name.begin, i};
      token.attributes.push_back(attr);
      // After attribute value (quoted): anything but a blank, "/" or ">" starts a new name.
      if (i >= n) return false;
      continue;
    }
    // In "a=>" the value is empty and the '>' still closes the tag.
    if (c == '>') {
      attr.value = {i, i};
      attr.whole = {attr.name.begin, i};
      token.attributes.push_back(attr);
      break;
    }
    attr.value.begin = i;
    // A '/' does not end an unquoted value: in "<a href=x/>" the value is "x/" and the tag is not
    // self-closing.
    i = unquoted_value_end(in_, i);
    if (i >= n) return false;
    attr.value.end = i;
    attr.whole = {attr.name.begin, i};
    token.attributes.push_back(attr);
  }
  // At ">".
  token.raw = {at, i + 1};
  pos_ = i + 1;
  state_ = TokenizerState::kData;
  return true;
}

// Runs the comment states from just past "<!--", with data_end trailing i. Dashes that might close
// the comment stay out of the data until a later character shows they belonged to it. In
// "<!--a--->" the first dash is added back in kEnd, giving data "a-". In "<!--a--" at the end of
// the input both dashes stay out, giving "a".
void Tokenizer::parse_comment(std::size_t at, Token& token) {
  enum class S {
    kStart,
    kStartDash,
    kComment,
    kLt,
    kLtBang,
    kLtBangDash,
    kLtBangDashDash,
    kEndDash,
    kEnd,
    kEndBang
  };
  const std::size_t n = in_.size();
  const std::size_t data_begin = at + 4;
  std::size_t i = data_begin;
  std::size_t data_end = data_begin;  // the data is [data_begin, data_end); the rest is pending
  S s = S::kStart;
  token.kind = Token::Kind::kComment;
  token.cut_off = false;
  auto finish = [&](std::size_t end) {
    token.data = {data_begin, data_end};
    token.raw = {at, end};
    pos_ = end;
  };
  while (i < n) {
    const char c = in_[i];
    switch (s) {
      case S::kStart:
        // "<!-->" and "<!--->" end at once with empty data.
        if (c == '-') {
          s = S::kStartDash;
          ++i;
        } else if (c == '>') {
          return finish(i + 1);
        } else {
          s = S::kComment;
        }
        break;
      case S::kStartDash:
        if (c == '-') {
          s = S::kEnd;
          ++i;
        } else if (c == '>') {
          return finish(i + 1);
        } else {
          s = S::kComment;
        }
        break;
      case S::kComment:
        if (c == '<') {
          s = S::kLt;
        } else if (c == '-') {
          data_end = i;
          s = S::kEndDash;
          ++i;
          continue;
        }
        ++i;
        data_end = i;
        break;
      // The kLt states only track a possible nested "<!--". Their characters are data either way,
      // except for a dash that could start the closing.
      case S::kLt:
        if (c == '!') {
          s = S::kLtBang;
          ++i;
          data_end = i;
        } else if (c == '<') {
          ++i;
          data_end = i;
        } else {
          s = S::kComment;
        }
        break;
      case S::kLtBang:
        if (c == '-') {
          s = S::kLtBangDash;
          data_end = i;
          ++i;
        } else {
          s = S::kComment;
        }
        break;
      case S::kLtBangDash:
        if (c == '-') {
          s = S::kLtBangDashDash;
          ++i;
        } else {
          s = S::kEndDash;
        }
        break;
      case S::kLtBangDashDash:
        // Entered without consuming, so the current character is judged in kEnd.
        s = S::kEnd;
        break;
      case S::kEndDash:
        if (c == '-') {
          s = S::kEnd;
          ++i;
        } else {
          data_end = i;
          s = S::kComment;
        }
        break;
      case S::kEnd:
        if (c == '>') return finish(i + 1);
        // "--!>" also closes the comment; if anything else follows, "--!" becomes data.
        if (c == '!') {
          s = S::kEndBang;
          ++i;
        } else if (c == '-') {
          ++data_end;
          ++i;
        } else {
          data_end = i;
          s = S::kComment;
        }
        break;
      case S::kEndBang:
        if (c == '-') {
          data_end = i;
          s = S::kEndDash;
          ++i;
        } else if (c == '>') {
          return finish(i + 1);
        } else {
          data_end = i;
          s = S::kComment;
        }
        break;
    }
  }
  // The input ended inside the comment. The token covers everything to the end, and pending dashes
  // are left out of the data.
  token.cut_off = true;
  finish(n);
}

// The data runs to the next '>' and excludes it. Without a '>', the comment runs to the end of the
// input and is marked cut off.
void Tokenizer::parse_bogus_comment(std::size_t at, std::size_t data_begin, Token& token) {
  token.kind = Token::Kind::kComment;
  const void* gt = std::memchr(in_.data() + data_begin, '>', in_.size() - data_begin);
  token.cut_off = gt == nullptr;
  if (gt) {
    const std::size_t end = static_cast<const char*>(gt) - in_.data();
    token.data = {data_begin, end};
    pos_ = end + 1;
  } else {
    token.data = {data_begin, in_.size()};
    pos_ = in_.size();
  }
  token.raw = {at, pos_};
}

// Fields are reset first because the token object is reused, and i starts after the 9 bytes of
// "<!doctype". The spans point into the raw input, and the name is not lower-cased here. Each
// early end passes whether the doctype forces quirks mode.
void Tokenizer::parse_doctype(std::size_t at, Token& token) {
  const std::size_t n = in_.size();
  std::size_t i = at + 9;
  token.kind = Token::Kind::kDoctype;
  token.has_doctype_name = token.has_public_id = token.has_system_id = false;
  token.doctype_name = token.public_id = token.system_id = {};
  token.force_quirks = false;
  auto skip_space = [&] {
    while (i < n && is_space(in_[i])) ++i;
  };
  // Ends the doctype at the next ">" (bogus doctype state), or at the end of the input.
  auto bogus = [&] {
    const void* gt = std::memchr(in_.data() + i, '>', n - i);
    i = gt ? static_cast<const char*>(gt) - in_.data() + 1 : n;
  };
  auto finish = [&](bool quirks) {
    if (quirks) token.force_quirks = true;
    token.raw = {at, i};
    // Every state of a doctype ends at a ">".
    token.cut_off = in_[i - 1] != '>';
    pos_ = i;
  };
  // A quoted identifier; answers false when it ended abruptly (">" or the end of the input).
  auto identifier = [&](Span& id) {
    // Reads the opening quote, then up to the matching one. A '>' inside ends both the identifier
    // and the doctype, so in "<!DOCTYPE html PUBLIC \"x>" the public id is "x" and quirks are
    // forced.
    const char quote = in_[i++];
    id.begin = i;
    while (i < n && in_[i] != quote && in_[i] != '>') ++i;
    id.end = i;
    if (i >= n) return false;
    if (in_[i] == '>') {
      ++i;
      return false;
    }
    ++i;
    return true;
  };

  skip_space();
  // A missing name, as in "<!DOCTYPE>", forces quirks.
  if (i >= n) return finish(true);
  if (in_[i] == '>') {
    ++i;
    return finish(true);
  }
  token.has_doctype_name = true;
  token.doctype_name.begin = i;
  while (i < n && !is_space(in_[i]) && in_[i] != '>') ++i;
  token.doctype_name.end = i;
  if (i >= n) return finish(true);
  skip_space();
  if (i >= n) return finish(true);
  if (in_[i] == '>') {
    ++i;
    return finish(false);
  }
  const bool is_public = starts_with_nocase(in_, i, "public");
  // Anything after the name other than the two keywords sends the rest to the bogus doctype state
  // and forces quirks.
  if (!is_public && !starts_with_nocase(in_, i, "system")) {
    bogus();
    return finish(true);
  }
  // Both keywords are six letters long.
  i += 6;
  bool want_system = !is_public;
  // After the keyword: a quoted identifier must follow (a missing blank is only an error).
  skip_space();
  if (i >= n) return finish(true);
  if (in_[i] != '"' && in_[i] != '\'') {
    if (in_[i] == '>') {
      ++i;
      return finish(true);
    }
    bogus();
    return finish(true);
  }
  if (is_public) {
    token.has_public_id = true;
    if (!identifier(token.public_id)) return finish(true);
    // After the public identifier, then between public and system identifiers.
    skip_space();
    if (i >= n) return finish(true);
    if (in_[i] == '>') {
      ++i;
      return finish(false);
    }
    // Junk after the public id forces quirks, while the same junk after the system id below does
    // not.
    if (in_[i] != '"' && in_[i] != '\'') {
      bogus();
      return finish(true);
    }
    want_system = true;
  }
  if (want_system) {
    token.has_system_id = true;
    if (!identifier(token.system_id)) return finish(true);
    skip_space();
    if (i >= n) return finish(true);
    if (in_[i] == '>') {
      ++i;
      return finish(false);
    }
    // Trailing junk after the system identifier is skipped without forcing quirks.
    bogus();
    return finish(false);
  }
}

}  // namespace vorb::html
