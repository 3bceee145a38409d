#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-base/url.h"

// Every call here blocks the calling thread until its exchange has ended (answer read, time-out or
// failure); nothing a call starts outlives it, so there is no runtime to build or drop.

namespace vorb::client {

struct HttpClient;

// Request and answer bodies of the hub's API. Objects keep their members sorted by key in bytewise
// order, so a body is written with its keys in that order whatever order they were set in.
using Json = nlohmann::json;

// How one hub call failed. It is a ChainedError, so one that nobody catches prints as the
// process's error line; callers that care look at kind() (a 401 becomes advice to sign in again).
class HubError : public base::ChainedError {
 public:
  enum class Kind {
    Http,          // the HTTP client's own failure: connection, TLS, time-out, undecodable answer
    Gone,          // the hub no longer assigns a job to this worker (never produced here)
    Unauthorized,  // the hub answered 401
    Status,        // any other answer outside 200..299
    Io,            // a local input/output error
  };

  // Http: the client's error text and the causes below it (each printed after it). The text is
  // also the first cause, so the chain shows it twice, as every transport error of the hub reads.
  static HubError http(std::string text, std::vector<std::string> causes = {});
  static HubError gone(std::string text);
  static HubError unauthorized(std::string message);
  static HubError status(int status, std::string message);
  // Io: the system's error text; like Http, the text is its own first cause.
  static HubError io(std::string text);

  Kind kind() const { return kind_; }
  // The HTTP status of Status (401 for Unauthorized, 0 otherwise).
  int status_code() const { return status_; }
  // The hub's message of Unauthorized and Status, the text of Gone, the error text of Http and Io.
  const std::string& detail() const { return detail_; }
  // The variant's name and contents, as a programmer reads them: `Status { status: 404, message:
  // "x" }`.
  std::string debug_form() const;

 private:
  HubError(Kind kind, int status, std::string detail, std::vector<std::string> chain);
  Kind kind_;
  int status_;
  std::string detail_;
};

// "404 Not Found": the code and its standard reason phrase, or "<unknown status code>".
std::string status_text(int status);

// Arrays and objects of a hub answer nest at most this deep: a parsed answer is copied and written
// recursively, so a deeper one could exhaust the stack.
inline constexpr int kMaxAnswerDepth = 128;

// A JSON answer body is read up to this many bytes; past it the request fails.
inline constexpr std::size_t kMaxJsonAnswerBytes = std::size_t{16} << 20;

// An error message quotes at most this many characters of an answer's text.
inline constexpr std::size_t kMaxQuotedCharacters = 500;

// The JSON value of `text`, or none when it is not one JSON document. Throws HubError::Http
// ("error decoding response body") when arrays and objects nest deeper than kMaxAnswerDepth.
std::optional<Json> parse_answer(std::string_view text);

// The message of an error answer: the text of a JSON object's "message" member when the body is
// such an object and the member is a text, else the whole body as received (possibly empty).
// Either is cut to its first kMaxQuotedCharacters characters ("…" marks the cut).
std::string hub_error_message(std::string_view body);

// The error for an answer outside 200..299: Unauthorized for 401, else Status.
HubError error_for_status(int status, std::string_view body);

// One connection to one hub; made by build_hub_client, then only read. Not shared between
// threads.
struct HubClient {
  // The API base: the hub URL with its trailing "/" removed, then "/api/v1".
  std::string base;
  // The bearer token; empty means JSON requests carry no Authorization header.
  std::string token;
  // The HTTP client (user agent "vorb/<version>", connections bounded at 15 s).
  std::shared_ptr<HttpClient> http;
};

// Makes a client for `hub` with `token` (may be empty). Makes no request. Throws ChainedError when
// the HTTP client cannot be set up, and when the token holds a control character.
HubClient build_hub_client(const base::Url& hub, std::string token);

enum class Method { Get, Post, Delete };

// Sends one request to client.base + path (joined as texts) with a 60 s time-out for the whole
// exchange: the bearer header when the token is not empty, the body as compact JSON. A 2xx answer
// gives its body as JSON (JSON null when the body is empty, not JSON or could not be read); any
// other status throws HubError (Unauthorized for 401). Transport failures, an answer past
// kMaxJsonAnswerBytes and one nesting past kMaxAnswerDepth throw HubError::Http.
Json hub_json_request(const HubClient& client, Method method, std::string_view path,
                      const std::optional<Json>& body = std::nullopt);

// A ChainedError whose message is `context` over the URL's parse error.
base::ChainedError url_error_with_context(const base::UrlError& error, std::string context);

// The hub error as the cause of `context`: prints as "context: <the hub error's message>".
base::ChainedError hub_error_context(const HubError& error, std::string context);

// A failed request made with the saved login: a 401 becomes "the hub didn't accept the saved
// login (expired or revoked?); run `vorb login`"; any other error stays itself.
base::ChainedError saved_login_rejected(const HubError& error);

// ---- The transport shared with requests that do not carry JSON (the draft upload). ----

// One HTTP request as the hub client sends it.
//
// Redirects: a GET follows them (at most 10); an "Authorization" line of `headers` is sent only to
// the request's own host and port, so a redirect elsewhere drops it. Any other method (it carries a
// body, or changes something on the hub) follows only a 307 or 308 to the same origin; a redirect
// to another origin fails the request, and another redirect status is the answer.
struct HttpRequest {
  Method method = Method::Get;
  std::string url;
  // Extra header lines ("Name: value").
  std::vector<std::string> headers;
  std::optional<std::string> body;   // sent as one buffer of known length
  std::chrono::seconds timeout{60};  // for the whole exchange, redirects and answer body included
  std::size_t max_body = kMaxJsonAnswerBytes;  // the most of an answer body that is read
};

// What came back. When the answer's head arrived but its body could not be read to the end (the
// time-out ran out, the connection dropped), body_complete is false and body holds what arrived.
struct HttpAnswer {
  int status = 0;
  std::string body;
  bool body_complete = true;
};

// Sends the request through the client's connection. Throws HubError::Http when no answer head
// arrives (connection, TLS, time-out before the head), when a redirect cannot be followed to its
// end (the next address unreachable, too many redirects), when a request with a body is redirected
// to another origin (naming both), and when the answer body passes request.max_body ("the hub's
// answer is too large").
HttpAnswer send_http(const HubClient& client, const HttpRequest& request);

// "Authorization: Bearer <token>".
std::string bearer_header(std::string_view token);

}  // namespace vorb::client
