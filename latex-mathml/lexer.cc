/*
 * Turns TeX source into tokens whose text views either the source or a static replacement string,
 * checking UTF-8 along the way. valid_char_length() holds the single validity rule. char_at()
 * applies it to one character and substitutes U+FFFD when it fails. tokenize() walks the bytes and
 * switches on TeX's special characters. Because tokens hold string_views, the source must outlive
 * them.
 */
#include "latex-mathml/lexer.h"

#include "latex-mathml/converter.h"

namespace vorb::mathml {
namespace {

// Static storage, so tokens that view it stay valid for as long as any source text does.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_letter(char c, AtLetter at) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (at == AtLetter::kYes && c == '@');
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One source character: the character itself, or U+FFFD when it cannot appear in XML.
std::string_view char_at(std::string_view src, std::size_t i, std::size_t& len) {
  // Printable ASCII takes the short path. When char is signed, bytes from 0x80 are negative and
  // also fall through to the full check.
  if (src[i] >= 0x20 && src[i] < 0x7F) {
    len = 1;
    return src.substr(i, 1);
  }
  len = valid_char_length(src.substr(i));
  if (len == 0) {
    // An invalid byte is replaced and skipped on its own, so a broken multi-byte sequence gives
    // one replacement for each byte up to the next valid start.
    len = 1;
    return kReplacement;
  }
  return src.substr(i, len);
}

}  // namespace

std::size_t valid_char_length(std::string_view s) {
  if (s.empty()) return 0;
  auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) {
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return 0;
    return b == 0x7F ? 0 : 1;
  }
  std::size_t n;
  char32_t cp;
  // The lead byte gives the length: 110xxxxx means two bytes, 1110xxxx three and 11110xxx four. A
  // continuation byte or 0xF8 and above as a lead is refused.
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  // Each continuation byte must be 10xxxxxx and adds six bits. Example: C3 A9 gives (0x03 << 6) |
  // 0x29 = 0xE9, which passes every later check.
  for (std::size_t i = 1; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates, and code points beyond Unicode or XML's non-characters.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF) return 0;
  // C1 control characters are refused like the C0 ones above.
  if (cp >= 0x80 && cp <= 0x9F) return 0;
  return n;
}

// Does no checking, so call it only on text that valid_char_length accepted. s must not be empty;
// a short string ends the loop early.
char32_t decode_char(std::string_view s) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b;
  std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
  char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < n && i < s.size(); ++i) cp = (cp << 6) | (s[i] & 0x3F);
  return cp;
}

void tokenize(std::string_view src, std::vector<Token>& out, AtLetter at) {
  std::size_t i = 0;
  const std::size_t n = src.size();
  // Each token takes at least one byte of the source, so the tokens are written in place into
  // room made beforehand, without a check of capacity each.
  const std::size_t first = out.size();
  out.resize(first + n);
  Token* w = out.data() + first;
  auto emit = [&w](Tok type, std::string_view text) { *w++ = Token{type, text}; };
  while (i < n) {
    char c = src[i];
    switch (c) {
      case '\\': {
        // Tokens written before the throw stay in out, which is sized to first + n at that point.
        if (i + 1 >= n) throw ConvertError("the formula ends with a lone backslash");
        std::size_t j = i + 1;
        if (is_letter(src[j], at)) {
          while (j < n && is_letter(src[j], at)) ++j;
          std::string_view name = src.substr(i + 1, j - i - 1);
          while (j < n && is_space(src[j])) ++j;
          // These become plain brace tokens, so \begingroup can be closed by } and { can be closed
          // by \endgroup.
          if (name == "begingroup") {
            emit(Tok::kBegin, "{");
          } else if (name == "endgroup") {
            emit(Tok::kEnd, "}");
          } else if (name == "verb") {
            emit(Tok::kCs, name);
            // \verb takes everything up to the next occurrence of its delimiter literally.
            if (j < n && src[j] == '*') ++j;
            if (j >= n) throw ConvertError("\\verb without a delimiter");
            std::size_t dlen;
            std::string_view delim = char_at(src, j, dlen);
            std::size_t start = j + dlen;
            std::size_t end = src.find(delim, start);
            if (end == std::string_view::npos) throw ConvertError("\\verb is never closed");
            emit(Tok::kVerb, src.substr(start, end - start));
            j = end + dlen;
          } else {
            emit(Tok::kCs, name);
          }
          i = j;
        } else {
          std::size_t len;
          // A control symbol is the single character after the backslash, which may be a space or
          // a multi-byte character.
          std::string_view ch = char_at(src, j, len);
          emit(Tok::kCs, ch);
          i = j + len;
        }
        break;
      }
      // The newline that ends a comment is left in place, so the next pass tokenizes it as a
      // space.
      case '%':
        while (i < n && src[i] != '\n') ++i;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        while (i < n && is_space(src[i])) ++i;
        emit(Tok::kSpace, " ");
        break;
      case '{':
        emit(Tok::kBegin, "{");
        ++i;
        break;
      case '}':
        emit(Tok::kEnd, "}");
        ++i;
        break;
      case '$':
        emit(Tok::kMath, "$");
        ++i;
        break;
      case '&':
        emit(Tok::kTab, "&");
        ++i;
        break;
      case '^':
        emit(Tok::kSup, "^");
        ++i;
        break;
      case '_':
        emit(Tok::kSub, "_");
        ++i;
        break;
      case '~':
        emit(Tok::kActive, "~");
        ++i;
        break;
      case '#':
        // #1 to #9 is a parameter whose text is the digit, ## is one literal #, and any other # is
        // an ordinary character.
        if (i + 1 < n && src[i + 1] >= '1' && src[i + 1] <= '9') {
          emit(Tok::kParam, src.substr(i + 1, 1));
          i += 2;
        } else if (i + 1 < n && src[i + 1] == '#') {
          emit(Tok::kChar, "#");
          i += 2;
        } else {
          emit(Tok::kChar, "#");
          ++i;
        }
        break;
      default: {
        std::size_t len;
        emit(Tok::kChar, char_at(src, i, len));
        i += len;
      }
    }
  }
  // Trims the room made above down to the tokens actually written.
  out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace vorb::mathml
