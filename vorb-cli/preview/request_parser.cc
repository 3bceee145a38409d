/*
 * Parses HTTP/1.x requests incrementally. feed cuts the incoming bytes into lines and raw body
 * runs, enforcing the line and head limits before anything is buffered. on_line dispatches each
 * complete line by stage to request_line, field_line, end_of_head or chunk_size. end_of_head picks
 * the body framing from Transfer-Encoding or Content-Length and the route's body limit. refuse
 * moves the parser to a terminal stage and drops the partial request, while take hands over a
 * finished request and resets the per-request state for the next one. The header helpers,
 * keeps_alive and refusal_answer serve the caller once a request is whole or refused.
 */
#include "vorb-cli/preview/request_parser.h"

#include <algorithm>
#include <limits>

#include "vorb-base/unicode.h"

namespace vorb::cli {
namespace {

// RFC 9110 5.6.2: the characters of a token.
bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return is_tchar(static_cast<unsigned char>(c));
  });
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Without the blanks (SP, HTAB) at both ends: HTTP's optional white space.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Returns -1 for anything that is not a hex digit; chunk_size stops reading the size at the first
// such character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The saturation value: length arithmetic clamps here instead of wrapping, so an overflowing
// number still compares larger than any body limit.
constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

}  // namespace

std::vector<std::string_view> HttpRequest::header_values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : headers)
    if (base::ascii_iequals(key, name)) values.push_back(value);
  return values;
}

std::vector<std::string_view> HttpRequest::header_tokens(std::string_view name) const {
  std::vector<std::string_view> tokens;
  // Fields from separate headers are split in arrival order. For example "gzip, , chunked" yields
  // "gzip" and "chunked", with the empty member dropped.
  for (std::string_view field : header_values(name)) {
    while (true) {
      std::size_t comma = field.find(',');
      std::string_view token = trim_blanks(field.substr(0, comma));
      if (!token.empty()) tokens.push_back(token);
      if (comma == std::string_view::npos) break;
      field.remove_prefix(comma + 1);
    }
  }
  return tokens;
}

bool HttpRequest::keeps_alive() const {
  bool close = false, keep_alive = false;
  for (std::string_view token : header_tokens("connection")) {
    close = close || base::ascii_iequals(token, "close");
    keep_alive = keep_alive || base::ascii_iequals(token, "keep-alive");
  }
  // "close" wins in either version, so HTTP/1.0 with "keep-alive, close" gives false.
  if (close) return false;
  return minor_version >= 1 || keep_alive;
}

RequestParser::Progress RequestParser::progress() const {
  if (stage_ == Stage::Done) return Progress::Whole;
  if (stage_ == Stage::Refused) return Progress::Refused;
  return Progress::Partial;
}

bool RequestParser::take_continue() {
  // The expectation is reported only while the body is still to come, and the flag is cleared on
  // every call.
  bool due = continue_ && stage_ != Stage::Done && stage_ != Stage::Refused;
  continue_ = false;
  return due;
}

// Resets every per-request field so that the next bytes start a new request line; the limits stay
// bound.
HttpRequest RequestParser::take() {
  HttpRequest whole = std::move(request_);
  request_ = HttpRequest{};
  stage_ = Stage::RequestLine;
  line_.clear();
  head_bytes_ = field_count_ = body_limit_ = remaining_ = 0;
  started_ = continue_ = false;
  return whole;
}

// Drops the partial line and request; feed's loop stops at the Refused stage.
void RequestParser::refuse(int status, std::string_view reason) {
  stage_ = Stage::Refused;
  refusal_ = Refusal{status, reason};
  line_.clear();
  request_ = HttpRequest{};
}

std::size_t RequestParser::feed(std::string_view bytes) {
  std::size_t taken = 0;
  while (taken < bytes.size() && stage_ != Stage::Done && stage_ != Stage::Refused) {
    started_ = true;
    // Body bytes are copied in bulk, up to remaining_, with no line splitting. A Content-Length
    // body then ends the request, while a chunk moves on to its line end.
    if (stage_ == Stage::Body || stage_ == Stage::ChunkData) {
      std::size_t n = std::min(remaining_, bytes.size() - taken);
      request_.body.append(bytes.substr(taken, n));
      taken += n;
      remaining_ -= n;
      if (remaining_ == 0) stage_ = stage_ == Stage::Body ? Stage::Done : Stage::ChunkEnd;
      continue;
    }
    const bool in_head =
        stage_ == Stage::RequestLine || stage_ == Stage::Fields || stage_ == Stage::Trailers;
    // The status depends on the stage: 414 for the request line, 431 for a field or trailer line,
    // and 400 for a chunk-size or chunk-end line.
    auto too_long = [&] {
      if (stage_ == Stage::RequestLine) {
        refuse(414, "the request line is too long");
      } else if (in_head) {
        refuse(431, "a header field line is too long");
      } else {
        refuse(400, "a chunk-size line is too long");
      }
    };
    std::size_t lf = bytes.find('\n', taken);
    std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    // The piece includes the LF. For example, with bytes "Host: a\r\nX" and taken=0: lf=8, end=8,
    // piece=9, and line_ gets "Host: a\r".
    std::size_t piece = end - taken + (lf == std::string_view::npos ? 0 : 1);
    // A line may hold `limits_->line` bytes and a CR before its LF.
    if (line_.size() + (end - taken) > limits_->line + 1) {
      too_long();
      return taken;
    }
    if (in_head) {
      // Empty lines before the request line and the trailer lines are counted too, and the count
      // is not reset between head and trailers.
      head_bytes_ += piece;
      if (head_bytes_ > limits_->head) {
        if (stage_ == Stage::RequestLine) {
          refuse(400, "too many empty lines before the request line");
        } else {
          refuse(431, "the header section is too large");
        }
        return taken;
      }
    }
    line_.append(bytes.substr(taken, end - taken));
    taken += piece;
    // With no LF yet, the partial line waits in line_ and every byte counts as taken.
    if (lf == std::string_view::npos) break;
    std::string line = std::move(line_);
    line_.clear();
    if (line.ends_with('\r')) line.pop_back();
    if (line.size() > limits_->line) {
      too_long();
      return taken;
    }
    if (line.find('\r') != std::string::npos) {
      refuse(400, "a line holds a lone carriage return");
      return taken;
    }
    on_line(line);
  }
  return taken;
}

void RequestParser::on_line(std::string_view line) {
  switch (stage_) {
    case Stage::RequestLine:
      // RFC 9112 2.2: empty lines before a request line are skipped (they count in the head).
      if (!line.empty()) request_line(line);
      return;
    case Stage::Fields:
      if (line.empty()) return end_of_head();
      return field_line(line, false);
    case Stage::ChunkSize:
      return chunk_size(line);
    case Stage::ChunkEnd:
      if (!line.empty()) return refuse(400, "a chunk does not end where its size says");
      stage_ = Stage::ChunkSize;
      return;
    case Stage::Trailers:
      if (line.empty()) {
        stage_ = Stage::Done;
        return;
      }
      return field_line(line, true);
    default:
      return;
  }
}

// For "GET /a?b HTTP/1.1", first=3 and second=8. A space inside the target leaves text in the
// version, which then fails the 8-byte check. A doubled space leaves the target empty.
void RequestParser::request_line(std::string_view line) {
  // method SP request-target SP HTTP-version, each separated by exactly one blank.
  std::size_t first = line.find(' ');
  std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return refuse(400, "the request line is malformed");
  std::string_view method = line.substr(0, first);
  std::string_view target = line.substr(first + 1, second - first - 1);
  std::string_view version = line.substr(second + 1);
  bool target_ok = !target.empty() && std::none_of(target.begin(), target.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  bool version_ok = version.size() == 8 && version.starts_with("HTTP/") && digit(version[5]) &&
                    version[6] == '.' && digit(version[7]);
  if (!is_token(method) || !target_ok || !version_ok)
    return refuse(400, "the request line is malformed");
  // The syntax is checked first, so "HTTP/2.0" gets 505 while garbage gets 400. Any minor digit is
  // accepted: "HTTP/1.9" is stored as 9 and treated like 1.1.
  if (version[5] != '1') return refuse(505, "only HTTP/1.0 and HTTP/1.1 are served");
  request_.method = std::string(method);
  request_.target = std::string(target);
  request_.minor_version = version[7] - '0';
  stage_ = Stage::Fields;
}

void RequestParser::field_line(std::string_view line, bool trailer) {
  // A line that starts with a blank continues the one before (obsolete line folding) or, right
  // after the request line, hides a field: RFC 9112 5.2 and 2.2 let a server refuse both.
  if (is_blank(line.front())) return refuse(400, "a field line starts with a blank");
  std::size_t colon = line.find(':');
  // RFC 9112 5.1: no blank between a field's name and its colon.
  if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
    return refuse(400, "a header field line is malformed");
  std::string_view value = trim_blanks(line.substr(colon + 1));
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F)
      return refuse(400, "a header field value holds a control character");
  }
  // The count spans both the head and the trailers.
  if (++field_count_ > limits_->fields) return refuse(431, "too many header fields");
  // Trailer fields are checked and counted, then dropped: no route reads them.
  if (!trailer) request_.headers.emplace_back(std::string(line.substr(0, colon)), value);
}

void RequestParser::end_of_head() {
  // Host is checked only on head fields, since trailers are never stored.
  std::vector<std::string_view> hosts = request_.header_values("host");
  if (hosts.size() > 1) return refuse(400, "more than one Host header field");
  if (hosts.empty() && request_.minor_version >= 1) return refuse(400, "no Host header field");

  std::vector<std::string_view> codings_fields = request_.header_values("transfer-encoding");
  std::vector<std::string_view> lengths = request_.header_values("content-length");
  // With no body callback, the allowance is 0, so any request that announces a body gets 413.
  std::size_t allowed = limits_->body ? limits_->body(request_.method, request_.target) : 0;
  if (!codings_fields.empty()) {
    // RFC 9112 6.1 and 6.3: such a request's framing cannot be trusted.
    if (request_.minor_version == 0) return refuse(400, "Transfer-Encoding in an HTTP/1.0 request");
    if (!lengths.empty()) return refuse(400, "both Transfer-Encoding and Content-Length");
    std::vector<std::string_view> codings = request_.header_tokens("transfer-encoding");
    if (codings.empty() || !base::ascii_iequals(codings.back(), "chunked"))
      return refuse(400, "the body's length is unknown: chunked is not the last transfer coding");
    auto chunked = [](std::string_view coding) { return base::ascii_iequals(coding, "chunked"); };
    // Checks every coding except the last, which is already known to be chunked.
    if (std::any_of(codings.begin(), codings.end() - 1, chunked))
      return refuse(400, "the chunked coding is applied twice");
    // Past this point the list is exactly "chunked", so for example "gzip, chunked" gets 501.
    if (codings.size() > 1) return refuse(501, "a transfer coding other than chunked");
    if (allowed == 0) return refuse(413, "this address accepts no request body");
    body_limit_ = allowed;
    stage_ = Stage::ChunkSize;
  } else if (!lengths.empty()) {
    if (lengths.size() > 1) return refuse(400, "more than one Content-Length");
    std::string_view digits = lengths.front();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return refuse(400, "the Content-Length is not a number");
    std::size_t length = 0;
    for (char c : digits) {
      std::size_t d = static_cast<std::size_t>(c - '0');
      // Saturating accumulation: a 30-digit length becomes kHuge and is refused below as too
      // large.
      length = length > (kHuge - d) / 10 ? kHuge : length * 10 + d;
    }
    // A zero length completes the request at once, even for a route that allows no body. The early
    // return also skips the Expect handling.
    if (length == 0) {
      stage_ = Stage::Done;
      return;
    }
    if (allowed == 0) return refuse(413, "this address accepts no request body");
    if (length > allowed)
      return refuse(413, "the request body is larger than this address accepts");
    remaining_ = length;
    stage_ = Stage::Body;
  } else {
    // With no framing header the request has no body. The early return means Expect is ignored.
    stage_ = Stage::Done;
    return;
  }
  // RFC 9110 10.1.1: an HTTP/1.0 client's expectation is ignored.
  if (request_.minor_version >= 1) {
    for (std::string_view expect : request_.header_values("expect"))
      if (base::ascii_iequals(expect, "100-continue")) continue_ = true;
  }
}

void RequestParser::chunk_size(std::string_view line) {
  // RFC 9112 7.1: chunk-size [ BWS ";" chunk-ext ] with the extensions ignored.
  std::size_t size = 0, i = 0;
  // "1a;ext=x" gives size 26 with the extension ignored. "0x10" stops at 'x', and the remaining
  // "x10" is refused.
  for (; i < line.size() && hex_digit(line[i]) >= 0; ++i) {
    auto d = static_cast<std::size_t>(hex_digit(line[i]));
    size = size > (kHuge - d) / 16 ? kHuge : size * 16 + d;
  }
  std::string_view rest = trim_blanks(line.substr(i));
  if (i == 0 || (!rest.empty() && rest.front() != ';'))
    return refuse(400, "a chunk-size line is malformed");
  // The last chunk leads into the trailers, and the empty line that ends them completes the
  // request.
  if (size == 0) {
    stage_ = Stage::Trailers;
    return;
  }
  // The subtraction cannot wrap, because every accepted chunk kept the body within body_limit_.
  // With a limit of 100 and a 60-byte body, a chunk of 41 is refused.
  if (size > body_limit_ - request_.body.size())
    return refuse(413, "the request body is larger than this address accepts");
  remaining_ = size;
  stage_ = Stage::ChunkData;
}

// Any other code gives "", and refusal_answer would then write an empty reason phrase.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 421:
      return "Misdirected Request";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

// The body is, for example, "Bad Request: the request line is malformed\n", and Content-Length
// counts its bytes. Every refusal answer is HTTP/1.1 and closes the connection.
std::string refusal_answer(const Refusal& refusal) {
  std::string body(reason_phrase(refusal.status));
  body += ": ";
  body += refusal.reason;
  body += '\n';
  std::string out = "HTTP/1.1 " + std::to_string(refusal.status) + " ";
  out += reason_phrase(refusal.status);
  out += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace vorb::cli
