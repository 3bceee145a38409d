/*
 * Turns URL text into a Url. prepare_input cleans the raw text, and UrlParser::run walks it byte
 * by byte through a state machine, filling the Url's scheme, userinfo, host, port, path segments,
 * query and fragment; Url::serialize then builds href from those parts. Host text goes through
 * parse_host, which picks between bracketed IPv6, percent-encoded opaque hosts for non-special
 * schemes, and domains passed through ICU's UTS 46 mapping and then checked for an IPv4 form. A
 * base Url, when given, is only read, and supplies scheme, authority, path and query for relative
 * input. Each refusal throws UrlError and ends the parse.
 */
#include "vorb-base/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "vorb-base/unicode.h"

namespace vorb::base {

namespace {

// Returned for positions past the end; it is negative, so it never equals a byte value 0 to 255.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Callers pass only hex digits. OR-ing with 0x20 lowercases a letter, so 'C' (0x43) becomes 'c'
// and gives 12.
int hex_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The percent-encode sets, applied to single bytes of UTF-8: every non-ASCII byte is in all of
// them.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Each set holds every C0 control, DEL and every byte of 0x80 or more, so UTF-8 sequences are
// always encoded. The userinfo set contains every member of the path set, and the special-query
// set adds only '\'' to the query set.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::kPath:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
  }
  return false;
}

// Writes uppercase hex: a space (0x20) becomes "%20" and the byte 0xC3 becomes "%C3".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_encode_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

std::string encode(std::string_view in, EncodeSet set) {
  std::string out;
  for (char c : in) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

// Decodes only well-formed triplets: "%41" becomes "A", while "%zz" or a trailing "%4" are copied
// unchanged. The output may be invalid UTF-8, which is why parse_host passes it through
// utf8_lossy.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex_digit(in[i + 1]) &&
        is_ascii_hex_digit(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// Checked only for opaque hosts of non-special schemes; '%' is allowed here because such hosts
// keep their percent-encoding.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains are checked after percent-decoding and IDNA, so this also refuses '%', DEL and every C0
// control.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The special schemes treat '\' as '/', require a non-empty host, and use the special-query encode
// set.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// "c:/x", "c|" and "c:#f" qualify, but "c:x" does not, because the third byte must end the
// segment.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// "%2e" is matched case-insensitively, so "%2E" and ".%2E" count as dot segments as well.
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// ---- IPv4 -------------------------------------------------------------------------------------

// Parses one part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x" prefix).
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" has no digits left and reads as 0. A lone "0" never reaches here, because the
  // octal prefix needs two bytes.
  if (s.empty()) return 0;
  uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // Anything past 2^32 is refused later; saturate instead of wrapping.
    value = std::min<uint64_t>(value * radix + digit, uint64_t{1} << 40);
  }
  return value;
}

// The result always holds at least one element: "" gives [""] and "a..b." gives ["a", "", "b",
// ""].
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One trailing dot is ignored: "1.2.3.4." tests "4". For "." the parts become [""], and the empty
// last part makes parse_ipv4_number return nullopt, so the result is false.
bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // The all-digit test is separate because parse_ipv4_number refuses "09" as bad octal. Such a
  // host still counts as numeric, so parse_ipv4 refuses it instead of accepting it as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

uint32_t parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) throw UrlError("invalid IPv4 address");
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) throw UrlError("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) throw UrlError("invalid IPv4 address");
  }
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) {
    throw UrlError("invalid IPv4 address");
  }
  uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  // Emits the high byte first, as dotted decimal.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// ---- IPv6 -------------------------------------------------------------------------------------

std::array<uint16_t, 8> parse_ipv6(std::string_view in) {
  // The pieces fill from the left. compress records the piece index just past "::", and after the
  // loop the pieces written after it are swapped to the end. For "1::2", address[0] = 1, compress
  // = 2 and address[2] = 2; one swap then moves the 2 into address[7].
  const auto fail = [] { throw UrlError("invalid IPv6 address"); };
  std::array<uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  size_t p = 0;
  auto c = [&](size_t at) -> int {
    return at < in.size() ? static_cast<unsigned char>(in[at]) : kEof;
  };
  if (c(p) == ':') {
    if (c(p + 1) != ':') fail();
    p += 2;
    compress = ++piece_index;
  }
  while (c(p) != kEof) {
    if (piece_index == 8) fail();
    if (c(p) == ':') {
      if (compress != -1) fail();
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(c(p))) {
      value = value * 16 + hex_value(c(p));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) fail();
      p -= length;
      // An IPv4 tail needs two free pieces, so it must start at piece 6 or earlier.
      if (piece_index > 6) fail();
      int numbers_seen = 0;
      while (c(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            fail();
          }
        }
        if (!is_ascii_digit(c(p))) fail();
        while (is_ascii_digit(c(p))) {
          int number = c(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            fail();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) fail();
          ++p;
        }
        // Two decimal bytes pack into one 16-bit piece: "1.2" gives 0x0102.
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) fail();
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is refused.
      if (c(p) == kEof) fail();
    } else if (c(p) != kEof) {
      fail();
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    fail();
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written "::".
  int compress = -1;
  // Starting at 1 means only runs of two or more zero pieces are compressed. A lone zero piece is
  // written as "0".
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // At index 0 no colon precedes the run, so both are written. Elsewhere the previous piece
      // already wrote one, so "1::2" comes out right.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    // std::to_chars writes lowercase hex with no leading zeros, so 0x00AB becomes "ab".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, address[i], 16);
    out.append(buf, end);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- Hosts ------------------------------------------------------------------------------------

const UIDNA* uts46() {
  // Opened on first use (no static initialiser); the object is immutable and thread-safe.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    // The static caches a failed open as nullptr and never retries it. domain_to_ascii then
    // refuses every domain that needs ICU.
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

std::string domain_to_ascii(const std::string& domain) {
  // Fast path: pure ASCII with no label starting with "xn--" (in any case) is only lowercased, so
  // "Example.COM" becomes "example.com" without calling ICU.
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    bool punycode = false;
    for (auto label : split_dots(domain)) {
      if (label.size() >= 4 && ascii_iequals(label.substr(0, 4), "xn--")) punycode = true;
    }
    if (!punycode) {
      std::string out = domain;
      for (char& c : out) c = ascii_lower(c);
      return out;
    }
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) throw UrlError("invalid international domain name");
  // CheckHyphens and VerifyDnsLength are off for URLs: ICU always reports these, so they are
  // dropped here.
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // This is a first guess at the capacity. On U_BUFFER_OVERFLOW_ERROR, ICU returns the needed
  // length in n, and the second pass retries with n + 1 bytes.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n) + 1, '\0');
      continue;
    }
    // Any error outside kIgnored, such as a bidi or CONTEXTJ violation, refuses the domain.
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) {
      throw UrlError("invalid international domain name");
    }
    out.resize(static_cast<size_t>(n));
    return out;
  }
  // Reached only when the retried buffer also overflows.
  throw UrlError("invalid international domain name");
}

std::string parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // A host starting with '[' must end with ']'. The text between the brackets must be a full
    // IPv6 address.
    if (input.back() != ']' || input.size() < 2) throw UrlError("invalid IPv6 address");
    return serialize_ipv6(parse_ipv6(input.substr(1, input.size() - 2)));
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
        throw UrlError("invalid domain character");
      }
    }
    // Only C0 controls, DEL and non-ASCII bytes are encoded here: "é" (C3 A9) becomes "%C3%A9".
    return encode(input, EncodeSet::kC0Control);
  }
  std::string domain = utf8_lossy(percent_decode(input));
  std::string ascii = domain_to_ascii(domain);
  if (ascii.empty()) throw UrlError("empty host");
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      throw UrlError("invalid domain character");
    }
  }
  if (ends_in_a_number(ascii)) return serialize_ipv4(parse_ipv4(ascii));
  return ascii;
}

}  // namespace

// file, like every other scheme not listed, has no default port.
std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// The basic URL parser's state machine over the bytes of the prepared input. Every decision looks
// at ASCII bytes only, so walking bytes instead of code points changes nothing: the bytes of a
// non-ASCII code point are copied or percent-encoded one by one, which is what encoding its UTF-8
// form gives.
class UrlParser {
 public:
  // base may be null. It is only read, and it must outlive run(). run() moves url_ out, so each
  // parser runs once.
  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Url run();

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // Returns kEof past the end, so states can treat the end of input as one more character.
  int at(size_t i) const {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  // Gives the rest of the input from a position, for the Windows drive-letter look-ahead in the
  // file states.
  std::string_view remaining_from(size_t i) const {
    return i < input_.size() ? std::string_view(input_).substr(i) : std::string_view();
  }
  bool special() const { return special_; }
  // Every scheme change goes through here so that special_ never disagrees with url_.scheme_.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  // Copies userinfo, host and port together. The path and query are copied by callers only where
  // the relative rules keep them.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  bool special_ = false;  // whether url_.scheme_ is special, kept beside it
};

// p moves forward once per pass. A state re-reads a character by decreasing p and skips the next
// one by increasing p. The end position is visited as kEof at least once, so the open buffer is
// always flushed. buffer holds whichever component is being collected: scheme, authority, host,
// port, path segment or query.
Url UrlParser::run() {
  State state = State::kSchemeStart;
  std::string buffer;
  // After a second '@', the earlier '@' is kept in the userinfo as "%40".
  bool at_sign_seen = false;
  // A ':' between '[' and ']' belongs to an IPv6 address and does not start the port.
  bool inside_brackets = false;
  // The first ':' in the userinfo splits the username from the password, and this stays set across
  // later '@'s.
  bool password_token_seen = false;
  // `p` may step one before the start ("decrease pointer by one" at position 0), so it is signed.
  for (std::ptrdiff_t p = 0;; ++p) {
    const size_t up = static_cast<size_t>(p);
    const int c = at(up);
    // Read on use: the relative states set the scheme before they look at the character.
    const auto slash_like = [&] { return c == '/' || (special() && c == '\\'); };
    switch (state) {
      case State::kSchemeStart:
        // A first byte that is not a letter means there is no scheme. The same byte is read again
        // in kNoScheme.
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url_.scheme_ == "file") {
            state = State::kFile;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(up + 1) == '/') {
            state = State::kPathOrAuthority;
            // Skips the first '/', so kPathOrAuthority sees the byte after it.
            ++p;
          } else {
            // A non-special scheme with no '/' after the ':' gives an opaque path, as in
            // "mailto:a@b".
            url_.opaque_path_ = true;
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          // A byte that cannot be in a scheme, or the end of input before ':', restarts the parse
          // at position 0 as a relative reference.
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (base_ == nullptr) throw UrlError("relative URL without a base");
        // A base with an opaque path accepts only fragment-only input: "#x" against "mailto:a"
        // gives "mailto:a#x".
        if (base_->opaque_path_ && c != '#') {
          throw UrlError("relative URL with a cannot-be-a-base base");
        }
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = true;
          url_.path_text_ = base_->path_text_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state = State::kFragment;
        } else {
          state = base_->scheme_ != "file" ? State::kRelative : State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(up + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(base_->scheme_);
        if (slash_like()) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          // Empty input, the kEof case, keeps the base path and query but drops its fragment.
          if (c == '?') {
            url_.query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // Any other byte starts a path relative to the base's directory: the base path loses
            // its last segment, and the byte is read again in kPath.
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single '/' keeps the base authority but starts the path empty, because path_ was
          // never copied from the base.
          copy_authority_from_base();
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && at(up + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          // Both branches lead to the same state. Only the slash count differs, and the next state
          // skips any run of '/' or '\' anyway.
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        // Any run of '/' and '\' is skipped, so "http:\\\\h" and "http:h" both reach the authority
        // at 'h'.
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          // The collected text goes into the userinfo, encoded with the userinfo set: "a@b@h"
          // gives the username "a%40b".
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url_.password_ : url_.username_,
                           static_cast<unsigned char>(b), EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || slash_like() || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) throw UrlError("empty host");
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) throw UrlError("empty host");
          url_.host_ = parse_host(buffer, !special());
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || slash_like() || c == '?' || c == '#') {
          --p;
          if (special() && buffer.empty()) throw UrlError("empty host");
          url_.host_ = parse_host(buffer, !special());
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || slash_like() || c == '?' || c == '#') {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // The check after each digit keeps port from overflowing: "65536" is refused,
              // however many digits follow.
              if (port > 65535) throw UrlError("invalid port number");
            }
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          // Any other byte, as in "h:8a", is refused.
          throw UrlError("invalid port number");
        }
        break;

      case State::kFile:
        set_scheme("file");
        // The host is set to "", so a file URL always serializes with "//", even when it has no
        // host.
        url_.host_ = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A drive letter such as "C:/x" replaces the base path instead of resolving inside the
            // base directory.
            if (!starts_with_windows_drive_letter(remaining_from(up))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(remaining_from(up)) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: the path state takes it as the drive letter segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url_.host_ = "";
            state = State::kPathStart;
          } else {
            std::string host = parse_host(buffer, false);
            if (host == "localhost") host.clear();
            url_.host_ = std::move(host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          // Special schemes consume one leading '/' or '\' here. Any other byte is read again as
          // the start of the first segment.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url_.query_ = "";
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || slash_like() || c == '?' || c == '#') {
          // ".." pops a segment. A dot segment at the end of the path leaves an empty segment, so
          // "/a/b/.." gives ["a", ""] and serializes as "/a/".
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            if (!slash_like()) url_.path_.emplace_back();
          } else if (is_single_dot_segment(buffer) && !slash_like()) {
            url_.path_.emplace_back();
          } else if (!is_single_dot_segment(buffer)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) {
              // The first segment of a file path, such as "c|", is normalized to "c:".
              buffer[1] = ':';
            }
            url_.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url_.query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::kFragment;
          }
        } else {
          // Bytes are encoded with the path set as they arrive. The segment is then compared in
          // encoded form, which is why the dot tests accept "%2e".
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query_ = "";
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Opaque paths encode only C0 controls, DEL and non-ASCII bytes.
          append_encoded(url_.path_text_, static_cast<unsigned char>(c), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#' || c == kEof) {
          *url_.query_ += encode(buffer, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          buffer.clear();
          if (c == '#') {
            url_.fragment_ = "";
            state = State::kFragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          // Every transition into kFragment sets fragment_ to "", so the dereference always has a
          // value.
          append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::kFragment);
        }
        break;
    }
    // Ends the loop once the end position has been processed. A state that steps back from the end
    // is given another pass.
    if (p >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  // href is built from the parts before the Url is moved out.
  url_.serialize();
  return std::move(url_);
}

namespace {

// Strips leading and trailing C0 controls and spaces and removes every tab and newline, after
// making the input valid UTF-8.
std::string prepare_input(std::string_view raw) {
  std::string valid = utf8_lossy(raw);
  std::string_view s = valid;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

// The same input gives the same Url for every call. Without a base, any input that has no scheme
// throws.
Url Url::parse(std::string_view input) { return UrlParser(prepare_input(input), nullptr).run(); }

Url Url::parse(std::string_view input, const Url& base) {
  return UrlParser(prepare_input(input), &base).run();
}

void Url::serialize() {
  if (!opaque_path_) {
    path_text_.clear();
    // A hierarchical path is rebuilt from its segments. An opaque path keeps the text the parser
    // collected.
    for (const auto& segment : path_) {
      path_text_ += '/';
      path_text_ += segment;
    }
  }
  href_ = scheme_;
  href_ += ':';
  if (host_) {
    href_ += "//";
    // Userinfo and '@' are written only when one of them is non-empty. A password alone gives
    // ":p@".
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) href_ += ':' + password_;
      href_ += '@';
    }
    href_ += *host_;
    if (port_) href_ += ':' + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without this, the empty first segment would read back as an authority.
    href_ += "/.";
  }
  // With no host and path ["", "x"], the href is "s:/.//x". Parsing that again gives the same
  // segments, not the host "x".
  href_ += path_text_;
  if (query_) href_ += '?' + *query_;
  if (fragment_) href_ += '#' + *fragment_;
}

std::string Url::origin() const {
  // A blob URL has the origin of the URL in its path only when that URL is http or https.
  // Otherwise, or when the path fails to parse, the origin is "null".
  if (scheme_ == "blob") {
    try {
      Url inner = Url::parse(path_text_);
      if (inner.scheme_ == "http" || inner.scheme_ == "https") return inner.origin();
    } catch (const UrlError&) {
    }
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_.value_or("");
    if (port_) out += ':' + std::to_string(*port_);
    return out;
  }
  return "null";
}

std::optional<uint16_t> Url::port_or_known_default() const {
  return port_ ? port_ : default_port(scheme_);
}

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  // The view points into this Url, so it is valid only while the Url lives.
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  // The view points into this Url, so it is valid only while the Url lives.
  return std::string_view(*fragment_);
}

}  // namespace vorb::base
