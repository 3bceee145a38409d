#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorb::cli {

// One request as the server received it, independent of the HTTP library.
struct HttpRequest {
  std::string method;
  std::string target;  // the raw request target: path and query exactly as sent
  // In the order of arrival; values without the blanks around them.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;       // with its transfer coding undone
  int minor_version = 1;  // of "HTTP/1.x"

  // The values of every header called `name` (ASCII case-insensitive), in the order of arrival.
  std::vector<std::string_view> header_values(std::string_view name) const;
  // The members of the comma-separated lists of every header called `name`, in order, without
  // the blanks around them and without empty members.
  std::vector<std::string_view> header_tokens(std::string_view name) const;
  // Whether the connection stays open after this request as far as the client says: in HTTP/1.1
  // unless a `Connection` token is "close", in HTTP/1.0 only when one is "keep-alive" and none
  // "close"; tokens are matched without case, in every `Connection` field and list.
  bool keeps_alive() const;
};

// What one request may hold. Each limit is enforced while the request is read, before anything
// past it is kept.
struct RequestLimits {
  // Bytes of the request line, of each field line and of each chunk-size line, without the line
  // end: what the HTTP library itself reads of a line.
  std::size_t line = 8190;
  // Bytes of the head (request line, field lines, line ends), with a chunked body's trailer
  // section counted in.
  std::size_t head = 64 * 1024;
  // Field lines of the head, trailer lines included.
  std::size_t fields = 100;
  // The most body bytes a request may carry, given its method and target; 0 refuses any body.
  std::function<std::size_t(std::string_view method, std::string_view target)> body;
};

// Why a request is refused: the status of the answer, after which the connection closes, and
// what the answer says.
struct Refusal {
  int status = 400;
  std::string_view reason;
};

// Reads the requests of one connection as RFC 9112 frames them, one after another, from bytes
// fed in any pieces. It keeps only what it has parsed of the current request: its fields and its
// decoded body, both within `RequestLimits`. Whatever could be read two ways is refused: a body
// length given twice or not as digits, Transfer-Encoding beside Content-Length or in HTTP/1.0, a
// coding list that does not end in chunked (400), another coding before chunked (501), obsolete
// line folding, blanks before a field's colon, a lone CR, control characters in a field value,
// no Host in HTTP/1.1 or two of them. Lines end with CR LF or a lone LF; empty lines before a
// request line are skipped. Header names and codings are matched without regard to case.
class RequestParser {
 public:
  enum class Progress { Partial, Whole, Refused };

  // `limits` outlives the parser.
  explicit RequestParser(const RequestLimits& limits) : limits_(&limits) {}

  // Takes from the front of `bytes` what belongs to the current request and returns how many it
  // took: all of them unless the request ends (Whole) or is refused on the way.
  std::size_t feed(std::string_view bytes);

  Progress progress() const;
  // Whether any byte of the current request was taken.
  bool started() const { return started_; }
  // True once per request whose head asks "Expect: 100-continue" of a body still to come.
  bool take_continue();
  // The whole request; the parser goes on with the next one.
  HttpRequest take();
  // Why the request was refused; the parser takes nothing more.
  const Refusal& refusal() const { return refusal_; }

 private:
  enum class Stage {
    RequestLine,
    Fields,
    Body,
    ChunkSize,
    ChunkData,
    ChunkEnd,
    Trailers,
    Done,
    Refused
  };

  void on_line(std::string_view line);
  void request_line(std::string_view line);
  void field_line(std::string_view line, bool trailer);
  void end_of_head();
  void chunk_size(std::string_view line);
  void refuse(int status, std::string_view reason);

  const RequestLimits* limits_;
  Stage stage_ = Stage::RequestLine;
  HttpRequest request_;
  std::string line_;            // the line being read, without its LF
  std::size_t head_bytes_ = 0;  // of the head and trailer section so far
  std::size_t field_count_ = 0;
  std::size_t body_limit_ = 0;
  std::size_t remaining_ = 0;  // of the body or of the current chunk
  bool started_ = false;
  bool continue_ = false;
  Refusal refusal_;
};

// The reason phrase of an HTTP status code the preview answers with ("" for another).
std::string_view reason_phrase(int status);

// The bytes of the answer to a refused request: its status, a plain-text reason and
// "Connection: close".
std::string refusal_answer(const Refusal& refusal);

}  // namespace vorb::cli
