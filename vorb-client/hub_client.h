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
#include "vorb-base/strict_json.h"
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
// Every text of its chain is written with line breaks, tabs, control and format characters
// escaped (base::escape_inline): what the hub says stays within the one error line.
class HubError : public base::ChainedError {
 public:
  enum class Kind {
    Http,          // the HTTP client's own failure: connection, TLS, time-out, undecodable answer
    Gone,          // the hub no longer assigns a job to this worker (never produced here)
    Unauthorized,  // the hub answered 401
    Status,        // any other answer outside 200..299
    Io,            // a local input/output error
  };

  // Whether the hub may have acted on a request that failed in transport: Unknown once the
  // request went out; None when it never did (no name, no connection) or the hub answered with a
  // redirect that was not followed.
  enum class Effect { Unknown, None };

  // Http: the client's error text and the causes below it, each printed once after it (a cause
  // equal to the text before it is left out).
  static HubError http(std::string text, std::vector<std::string> causes = {},
                       Effect effect = Effect::Unknown);
  static HubError gone(std::string text);
  static HubError unauthorized(std::string message);
  static HubError status(int status, std::string message);
  // Io: the system's error text.
  static HubError io(std::string text);

  Kind kind() const { return kind_; }
  // The HTTP status of Status (401 for Unauthorized, 0 otherwise).
  int status_code() const { return status_; }
  // The hub's message of Unauthorized and Status, the text of Gone, the error text of Http and Io.
  const std::string& detail() const { return detail_; }
  // The variant's name and contents, as a programmer reads them: `Status { status: 404, message:
  // "x" }`.
  std::string debug_form() const;
  // Whether the hub may have carried the request out all the same: a transport failure once it
  // went out (the connection died or timed out, the answer could not be read) or a 5xx. A 401,
  // another 4xx, or a request that never reached the hub, made nothing.
  bool may_have_acted() const;

 private:
  HubError(Kind kind, int status, std::string detail, std::vector<std::string> chain);
  Kind kind_;
  int status_;
  std::string detail_;
  Effect effect_ = Effect::Unknown;
};

// "404 Not Found": the code and its standard reason phrase, or "<unknown status code>".
std::string status_text(int status);

// A JSON answer body is read up to this many bytes; past it the request fails.
inline constexpr std::size_t kMaxJsonAnswerBytes = std::size_t{16} << 20;

// An error message quotes at most this many characters of an answer's text.
inline constexpr std::size_t kMaxQuotedCharacters = 500;

// The message of an error answer: the text of a JSON object's one "message" member when the body
// is such an object (read by base::parse_json) and the member is a text, else the whole body as
// received (possibly empty). Either is cut to its first kMaxQuotedCharacters characters ("…" marks
// the cut).
std::string hub_error_message(std::string_view body);

// The error for an answer outside 200..299: Unauthorized for 401, else Status.
HubError error_for_status(int status, std::string_view body);

// The Http error of a success answer whose body the caller cannot take: "error decoding response
// body", then `why`.
HubError answer_decoding_error(std::string why);

// Runs `read` over a parsed answer; the base::JsonError with which it refuses the answer's shape
// becomes answer_decoding_error, so that every refused answer reads alike.
template <typename Read>
auto read_answer(const base::JsonValue& answer, Read&& read) -> decltype(read(answer)) {
  try {
    return read(answer);
  } catch (const base::JsonError& e) {
    throw answer_decoding_error(e.display());
  }
}

// One connection to one hub; made by build_hub_client, then only read. Not shared between
// threads.
struct HubClient {
  // The API base: the hub URL with its trailing "/" removed, then "/api/v1".
  std::string base;
  // The bearer token; empty means JSON requests carry no Authorization header.
  std::string token;
  // The HTTP client (user agent "vorb/<version>", connections bounded at 15 s).
  std::shared_ptr<HttpClient> http;
  // The time-out of each JSON request, answer body included; tests shorten it.
  std::chrono::seconds json_timeout{60};
};

// Makes a client for `hub` with `token` (may be empty). Makes no request. Throws ChainedError when
// the HTTP client cannot be set up, and when the token holds a control character.
HubClient build_hub_client(const base::Url& hub, std::string token);

enum class Method { Get, Post, Delete };

// Whether the HTTP layer may send a request again on a new connection when the reused connection
// it went out on dies before any answer (libcurl does so on its own). The hub may have acted on the
// first one before the connection died, so a request that makes something (a key, a token, a
// draft) is sent once: on a connection of its own, where that resend never happens.
enum class Resend {
  Allowed,  // it only reads or revokes: a second copy changes nothing
  Never,    // it makes something: a failure after it went out may have made it all the same
};

// POST makes something on the hub; GET and DELETE only read or revoke.
constexpr Resend resend_for(Method method) {
  return method == Method::Post ? Resend::Never : Resend::Allowed;
}

// Sends one request to client.base + path (joined as texts) with client.json_timeout (60 s) for
// the whole exchange: the bearer header when the token is not empty, the body as compact JSON. A
// 2xx answer must bring one whole JSON document (parse_answer), which is returned; an answer whose
// body broke off, ran past the time-out, came in an unasked content-encoding, is empty or is not
// such a document throws answer_decoding_error naming what was wrong. Any other status throws
// HubError (Unauthorized for 401); transport failures and an answer past kMaxJsonAnswerBytes throw
// HubError::Http. The caller takes the document apart with read_answer. `resend` (by default
// resend_for(method)) says whether the HTTP layer may resend it.
base::JsonValue hub_json_request(const HubClient& client, Method method, std::string_view path,
                                 const std::optional<Json>& body = std::nullopt,
                                 std::optional<Resend> resend = std::nullopt);

// Sends one request whose answer the caller does not read (a revocation): any 2xx answer is
// success, whatever its body; other statuses and transport failures throw as hub_json_request.
void hub_request(const HubClient& client, Method method, std::string_view path);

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
  Resend resend = Resend::Allowed;
};

// What came back, once the answer's head arrived.
struct HttpAnswer {
  int status = 0;
  std::string body;  // what arrived of the body
  // Empty when the body arrived whole and as sent; else why it cannot be read: it broke off (the
  // time-out ran out, the connection dropped or was reset, a chunk could not be read), or it came
  // in a content-encoding that was not asked for.
  std::string body_problem;
};

// The body of a success answer read as one JSON document by base::parse_json (UTF-8, nothing
// after the value, at most 128 levels deep). Throws answer_decoding_error naming what was wrong:
// the answer's body_problem, an empty body, or the reader's message with its position.
base::JsonValue parse_answer(const HttpAnswer& answer);

// The error for an answer outside 200..299 (error_for_status), quoting its body only when it
// arrived whole, as UTF-8 with each invalid sequence replaced.
HubError error_for_answer(const HttpAnswer& answer);

// Sends the request through the client's connection. Throws HubError::Http when no answer head
// arrives (connection, TLS, time-out before the head), when a redirect cannot be followed to its
// end (the next address unreachable, too many redirects), when a request with a body is redirected
// to another origin (naming both), and when the answer body passes request.max_body ("the hub's
// answer is too large").
HttpAnswer send_http(const HubClient& client, const HttpRequest& request);

// "Authorization: Bearer <token>".
std::string bearer_header(std::string_view token);

}  // namespace vorb::client
