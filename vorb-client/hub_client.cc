/*
 * Holds the HTTP layer that hub calls go through and the errors it raises. build_hub_client checks
 * the token and makes one libcurl easy handle and the API base. send_http runs perform once per
 * hop and follows same-origin 307/308 itself for non-GET requests; send_api_request adds the
 * bearer header and JSON body, and error_for_answer turns answers outside 200..299 into HubErrors.
 * HubError builds a ChainedError from texts listed outermost first and keeps a kind, status and
 * detail for callers. The easy handle is reset and reused for each exchange, so its open
 * connections survive between requests.
 */
#include "vorb-client/hub_client.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "vorb-base/json_text.h"
#include "vorb-base/unicode.h"
#include "vorb-client/libcurl.h"

namespace vorb::client {

// One libcurl easy handle per client: requests made through it reuse its connections.
struct HttpClient {
  // Owned through the shared_ptr that build_hub_client puts in HubClient; copies of a client share
  // this handle, and it is cleaned up with the last one.
  CURL* easy = nullptr;
  ~HttpClient() {
    if (easy != nullptr) libcurl().curl_easy_cleanup(easy);
  }
};

namespace {

constexpr const char* kUserAgent = "vorb/" VORB_VERSION;
// Bounds only connection setup; the whole exchange is bounded by the request's deadline.
constexpr long kConnectTimeoutSeconds = 15;

// `text`, then each cause that does not repeat the text before it.
std::vector<std::string> once(std::string text, std::vector<std::string> causes) {
  std::vector<std::string> chain{std::move(text)};
  // Only a cause equal to the last kept text is dropped: text "x" with causes {"x","y","y"} gives
  // {"x","y"}.
  for (auto& cause : causes)
    if (cause != chain.back()) chain.push_back(std::move(cause));
  return chain;
}

// A ChainedError holding `chain`, outermost text first, each text escaped for one line.
base::ChainedError from_chain(std::vector<std::string> chain) {
  base::ChainedError error(base::escape_inline(chain.back()));
  // The last text is the innermost error, and the rest are added as context from the inside out:
  // {"a","b","c"} becomes c with context b, then a, so a shows first. With one text the loop adds
  // nothing; every caller here passes at least one.
  for (size_t i = chain.size() - 1; i-- > 0;) error.context(base::escape_inline(chain[i]));
  return error;
}

}  // namespace

HubError::HubError(Kind kind, int status, std::string detail, std::vector<std::string> chain)
    : base::ChainedError(from_chain(std::move(chain))),
      kind_(kind),
      status_(status),
      detail_(std::move(detail)) {}

HubError HubError::http(std::string text, std::vector<std::string> causes, Effect effect) {
  // detail keeps only the summary; the causes go only into the displayed chain.
  std::string detail = text;
  HubError error(Kind::Http, 0, std::move(detail), once(std::move(text), std::move(causes)));
  error.effect_ = effect;
  return error;
}

bool HubError::may_have_acted() const {
  // A transport failure may have reached the hub unless the request is known to be unsent. Among
  // answered errors only 5xx statuses leave the outcome open; Gone, Unauthorized and Io never do.
  if (kind_ == Kind::Http) return effect_ == Effect::Unknown;
  return kind_ == Kind::Status && status_ >= 500;
}

HubError HubError::gone(std::string text) {
  std::string shown = "the hub no longer assigns this job to this worker: " + text;
  // detail is the hub's own text; the prefix appears only in the displayed chain.
  return HubError(Kind::Gone, 0, std::move(text), {std::move(shown)});
}

HubError HubError::unauthorized(std::string message) {
  std::string shown = "the hub refused the token: " + message;
  // The status is fixed at 401 whatever the message says.
  return HubError(Kind::Unauthorized, 401, std::move(message), {std::move(shown)});
}

HubError HubError::status(int status, std::string message) {
  std::string shown = "the hub answered " + status_text(status) + ": " + message;
  return HubError(Kind::Status, status, std::move(message), {std::move(shown)});
}

HubError HubError::io(std::string text) {
  std::string detail = text;
  return HubError(Kind::Io, 0, std::move(detail), {std::move(text)});
}

std::string HubError::debug_form() const {
  switch (kind_) {
    case Kind::Http:
      // Every form quotes detail as JSON text; a Status reads as Status { status: 413, message:
      // "draft too big" }.
      return "Http(" + base::json_quote(detail_) + ")";
    case Kind::Gone:
      return "Gone(" + base::json_quote(detail_) + ")";
    case Kind::Unauthorized:
      return "Unauthorized(" + base::json_quote(detail_) + ")";
    case Kind::Status:
      return "Status { status: " + std::to_string(status_) +
             ", message: " + base::json_quote(detail_) + " }";
    case Kind::Io:
      return "Io(" + base::json_quote(detail_) + ")";
  }
  // Reached only when kind_ holds a value outside the enumerators.
  return {};
}

std::string status_text(int status) {
  const char* phrase = nullptr;
  switch (status) {
    case 100:
      phrase = "Continue";
      break;
    case 101:
      phrase = "Switching Protocols";
      break;
    case 102:
      phrase = "Processing";
      break;
    case 200:
      phrase = "OK";
      break;
    case 201:
      phrase = "Created";
      break;
    case 202:
      phrase = "Accepted";
      break;
    case 203:
      phrase = "Non-Authoritative Information";
      break;
    case 204:
      phrase = "No Content";
      break;
    case 205:
      phrase = "Reset Content";
      break;
    case 206:
      phrase = "Partial Content";
      break;
    case 207:
      phrase = "Multi-Status";
      break;
    case 208:
      phrase = "Already Reported";
      break;
    case 226:
      phrase = "IM Used";
      break;
    case 300:
      phrase = "Multiple Choices";
      break;
    case 301:
      phrase = "Moved Permanently";
      break;
    case 302:
      phrase = "Found";
      break;
    case 303:
      phrase = "See Other";
      break;
    case 304:
      phrase = "Not Modified";
      break;
    case 305:
      phrase = "Use Proxy";
      break;
    case 307:
      phrase = "Temporary Redirect";
      break;
    case 308:
      phrase = "Permanent Redirect";
      break;
    case 400:
      phrase = "Bad Request";
      break;
    case 401:
      phrase = "Unauthorized";
      break;
    case 402:
      phrase = "Payment Required";
      break;
    case 403:
      phrase = "Forbidden";
      break;
    case 404:
      phrase = "Not Found";
      break;
    case 405:
      phrase = "Method Not Allowed";
      break;
    case 406:
      phrase = "Not Acceptable";
      break;
    case 407:
      phrase = "Proxy Authentication Required";
      break;
    case 408:
      phrase = "Request Timeout";
      break;
    case 409:
      phrase = "Conflict";
      break;
    case 410:
      phrase = "Gone";
      break;
    case 411:
      phrase = "Length Required";
      break;
    case 412:
      phrase = "Precondition Failed";
      break;
    case 413:
      phrase = "Payload Too Large";
      break;
    case 414:
      phrase = "URI Too Long";
      break;
    case 415:
      phrase = "Unsupported Media Type";
      break;
    case 416:
      phrase = "Range Not Satisfiable";
      break;
    case 417:
      phrase = "Expectation Failed";
      break;
    case 418:
      phrase = "I'm a teapot";
      break;
    case 421:
      phrase = "Misdirected Request";
      break;
    case 422:
      phrase = "Unprocessable Entity";
      break;
    case 423:
      phrase = "Locked";
      break;
    case 424:
      phrase = "Failed Dependency";
      break;
    case 426:
      phrase = "Upgrade Required";
      break;
    case 428:
      phrase = "Precondition Required";
      break;
    case 429:
      phrase = "Too Many Requests";
      break;
    case 431:
      phrase = "Request Header Fields Too Large";
      break;
    case 451:
      phrase = "Unavailable For Legal Reasons";
      break;
    case 500:
      phrase = "Internal Server Error";
      break;
    case 501:
      phrase = "Not Implemented";
      break;
    case 502:
      phrase = "Bad Gateway";
      break;
    case 503:
      phrase = "Service Unavailable";
      break;
    case 504:
      phrase = "Gateway Timeout";
      break;
    case 505:
      phrase = "HTTP Version Not Supported";
      break;
    case 506:
      phrase = "Variant Also Negotiates";
      break;
    case 507:
      phrase = "Insufficient Storage";
      break;
    case 508:
      phrase = "Loop Detected";
      break;
    case 510:
      phrase = "Not Extended";
      break;
    case 511:
      phrase = "Network Authentication Required";
      break;
    default:
      break;
  }
  // 413 gives "413 Payload Too Large"; a code not in the table, such as 299, gives "299 <unknown
  // status code>".
  return std::to_string(status) + " " + (phrase != nullptr ? phrase : "<unknown status code>");
}

namespace {

// The first `limit` characters of `text` (valid UTF-8), with "…" when some were left out.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts before the lead byte of character limit+1: with limit 2, "aéb" becomes "aé…". A text of
    // exactly limit characters comes back whole, without the mark.
    if (count++ == limit) return std::string(text.substr(0, i)) + "\u2026";
  }
  return std::string(text);
}

}  // namespace

std::string hub_error_message(std::string_view body) {
  try {
    const base::JsonValue parsed = base::parse_json(body);
    const base::JsonMember* message = nullptr;
    // Looks for a "message" member; when none is found, the whole body is quoted below.
    for (const base::JsonMember& member : parsed.members) {
      if (member.key != "message") continue;
      if (message != nullptr) {  // said twice: neither is the message
        message = nullptr;
        break;
      }
      message = &member;
    }
    // A message that is not a string also falls through to the raw body.
    if (message != nullptr && message->value.kind == base::JsonValue::Kind::String)
      return first_characters(message->value.string, kMaxQuotedCharacters);
  } catch (const base::JsonError&) {
    // Not one JSON document: the text itself is the message.
  }
  return first_characters(body, kMaxQuotedCharacters);
}

HubError error_for_status(int status, std::string_view body) {
  std::string message = hub_error_message(body);
  // A 401 is always Unauthorized, whatever its body says; every other status becomes Status.
  if (status == 401) return HubError::unauthorized(std::move(message));
  return HubError::status(status, std::move(message));
}

HubError answer_decoding_error(std::string why) {
  return HubError::http("error decoding response body", {std::move(why)});
}

base::JsonValue parse_answer(const HttpAnswer& answer) {
  // A body problem is reported before the empty and parse checks, since a partial or encoded body
  // can't be judged as JSON.
  if (!answer.body_problem.empty()) throw answer_decoding_error(answer.body_problem);
  if (answer.body.empty()) {
    // For example, a 204 gives "the answer (204 No Content) has no body, where JSON was expected".
    throw answer_decoding_error("the answer (" + status_text(answer.status) +
                                ") has no body, where JSON was expected");
  }
  try {
    return base::parse_json(answer.body);
  } catch (const base::JsonError& e) {
    throw answer_decoding_error(e.display());
  }
}

HubError error_for_answer(const HttpAnswer& answer) {
  // utf8_lossy makes the body valid UTF-8, which first_characters needs in order to cut on
  // character bounds. When the body had a problem it is not quoted, and the message comes from
  // empty text.
  return error_for_status(
      answer.status, answer.body_problem.empty() ? base::utf8_lossy(answer.body) : std::string());
}

HubClient build_hub_client(const base::Url& hub, std::string token) {
  // A line break would end the Authorization header and start headers of the token's choosing.
  for (unsigned char c : token) {
    // Rejects bytes 0x00..0x1F and 0x7F; bytes above 0x7F pass.
    if (c < 0x20 || c == 0x7F) {
      throw base::ChainedError(
          "the token holds a control character, which a request header can't carry");
    }
  }
  auto http = std::make_shared<HttpClient>();
  http->easy = libcurl().curl_easy_init();
  // The handle is made here, so a built client always has one.
  if (http->easy == nullptr) throw base::ChainedError("could not set up the HTTP client");

  std::string base = hub.href();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return HubClient{base + "/api/v1", std::move(token), std::move(http)};
}

namespace {

// State shared by the header and body callbacks for one transfer; perform reads it after
// curl_easy_perform returns.
struct Exchange {
  std::string body;
  // Starts at 0, but perform copies the request's max_body in before the transfer.
  std::size_t max_body = 0;
  bool too_large = false;        // the body passed max_body; the transfer was stopped there
  bool head_done = false;        // the head of the last answer has arrived
  int head_status = 0;           // that answer's status
  bool head_location = false;    // and whether it named a Location
  std::string content_encoding;  // that answer's Content-Encoding, trimmed
  // The last head is one libcurl follows rather than the answer to the request: a failure after it
  // (the next address unreachable, too many redirects) is a transport failure, not that status.
  bool redirect_pending() const {
    // A 304 names no new place to go, so it never counts as a redirect, even with a Location.
    return head_location && head_status >= 300 && head_status <= 399 && head_status != 304;
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  // body.size() never exceeds max_body, because a chunk is appended only when it fits, so the
  // subtraction can't wrap. With max_body 0, any non-empty chunk stops the transfer.
  if (size * count > exchange->max_body - exchange->body.size()) {
    // too_large lets perform report the stop as an oversized answer rather than as libcurl's write
    // failure.
    exchange->too_large = true;
    return 0;  // stops the transfer
  }
  exchange->body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or a 1xx) begins: "HTTP/1.1 302 Found".
    exchange->head_done = false;
    exchange->head_location = false;
    exchange->content_encoding.clear();
    size_t blank = line.find(' ');
    // "HTTP/1.1 302 Found" gives atoi("302 Found") = 302; a line with no blank gives 0.
    exchange->head_status = blank == std::string_view::npos
                                ? 0
                                : std::atoi(std::string(line.substr(blank + 1)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    // The empty line ends this head; a later status line, after a redirect libcurl follows, clears
    // it again.
    exchange->head_done = true;
  } else if (line.size() > 9 && base::ascii_iequals(line.substr(0, 9), "location:")) {
    exchange->head_location = true;
  } else if (line.size() > 17 && base::ascii_iequals(line.substr(0, 17), "content-encoding:")) {
    exchange->content_encoding = base::trim_white_space(line.substr(17));
  }
  return size * count;
}

using Clock = std::chrono::steady_clock;

// Used in the text of a refused redirect.
const char* method_name(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Delete:
      return "DELETE";
  }
  return "";
}

// The origin of an absolute URL, or the URL itself when it does not parse.
std::string origin_of(const std::string& url) {
  try {
    return base::Url::parse(url).origin();
  } catch (const base::UrlError&) {
    return url;
  }
}

struct Performed {
  HttpAnswer answer;
  std::string redirect_url;  // where an unfollowed redirect points (absolute), else empty
};

// One exchange with `url`; redirects are left to libcurl when `follow` is set. Throws what
// send_http documents.
Performed perform(const HubClient& client, const HttpRequest& request, const std::string& url,
                  Clock::time_point deadline, bool follow) {
  const Libcurl& curl = libcurl();
  CURL* easy = client.http->easy;
  curl.curl_easy_reset(easy);  // keeps the open connections
  Exchange exchange;
  exchange.max_body = request.max_body;
  char error_text[CURL_ERROR_SIZE] = {0};
  // The time left before the deadline that all hops of one send_http share.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  curl.curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl.curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl.curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // At least 1 ms: libcurl reads a timeout of 0 as no timeout, which a passed deadline would
  // otherwise turn into.
  curl.curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max<long>(1, left.count()));
  // Keeps libcurl from using signals for its timeouts, which matters when requests run on several
  // threads.
  curl.curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // error_text must outlive the transfer; it lives until perform returns.
  curl.curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl.curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl.curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl.curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl.curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  // libcurl sends a custom Authorization header only to the host and port the request was made
  // to, and UNRESTRICTED_AUTH stays off so no redirect can carry the token elsewhere.
  curl.curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl.curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl.curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  // Both lists keep libcurl to HTTP and HTTPS, including on redirects it follows.
  curl.curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // libcurl resends a request only when the connection it reused dies before the answer: a fresh
  // one is never resent.
  curl.curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, request.resend == Resend::Never ? 1L : 0L);

  switch (request.method) {
    case Method::Get:
      curl.curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Post:
      curl.curl_easy_setopt(easy, CURLOPT_POST, 1L);
      break;
    case Method::Delete:
      curl.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }
  if (request.body) {
    curl.curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(request.body->size()));
    // libcurl does not copy POSTFIELDS, so request.body must stay unchanged until
    // curl_easy_perform returns. The explicit size stops libcurl from measuring the body with
    // strlen, so zero bytes in it are sent.
    curl.curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == Method::Post) {
    // A POST without a body sends zero bytes; without POSTFIELDS, libcurl would read the body
    // through its read callback.
    curl.curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl.curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }

  curl_slist* headers = nullptr;
  // The list must stay alive until the transfer ends; it is freed right after curl_easy_perform.
  for (const auto& line : request.headers) headers = curl.curl_slist_append(headers, line.c_str());
  // No "Expect: 100-continue" round: the body follows the head at once.
  headers = curl.curl_slist_append(headers, "Expect:");
  curl.curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  CURLcode code = curl.curl_easy_perform(easy);
  curl.curl_slist_free_all(headers);
  // Checked first: the write callback's stop makes libcurl fail, and that failure must not read as
  // a transport error.
  if (exchange.too_large) throw HubError::http("the hub's answer is too large");
  long status = 0;
  curl.curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // libcurl's detail often repeats the summary at its end; keep it once.
  std::string summary = curl.curl_easy_strerror(code);
  std::string detail = error_text;
  // A detail of the form "X: S", where S is the summary, is cut to "X".
  if (detail.ends_with(": " + summary)) detail.resize(detail.size() - summary.size() - 2);
  // A failure counts as transport only when no final head with a status arrived, or when the last
  // head was a redirect being followed. Otherwise the answer is kept, and only its body is marked.
  if (code != CURLE_OK && !(exchange.head_done && status != 0 && !exchange.redirect_pending())) {
    std::vector<std::string> causes;
    if (!detail.empty()) causes.push_back(std::move(detail));
    // No byte of a request sent: the hub never saw it.
    long sent = 0;
    // The count of request bytes sent; zero means the hub could not have acted on the request.
    curl.curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
    throw HubError::http(std::move(summary), std::move(causes),
                         sent == 0 ? HubError::Effect::None : HubError::Effect::Unknown);
  }
  Performed performed{{static_cast<int>(status), std::move(exchange.body), {}}, {}};
  if (code != CURLE_OK) {
    // For example, a connection that closes mid-body after a 200 head returns status 200 with this
    // problem, which parse_answer and error_for_answer then act on.
    performed.answer.body_problem =
        "the answer's body did not arrive whole: " + (detail.empty() ? summary : detail);
  } else if (!exchange.content_encoding.empty() &&
             !base::ascii_iequals(exchange.content_encoding, "identity")) {
    // No encoding is asked for, so libcurl hands the bytes on as they came.
    performed.answer.body_problem = "the answer's body came in the content-encoding " +
                                    exchange.content_encoding + ", which was not asked for";
  }
  if (!follow) {
    const char* next = nullptr;
    // Only when following is off does libcurl report where a 3xx points, as an absolute URL.
    curl.curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
    if (next != nullptr) performed.redirect_url = next;
  }
  return performed;
}

}  // namespace

std::string bearer_header(std::string_view token) {
  return "Authorization: Bearer " + std::string(token);
}

HttpAnswer send_http(const HubClient& client, const HttpRequest& request) {
  // One deadline covers every hop, so redirects can't stretch request.timeout.
  const Clock::time_point deadline = Clock::now() + request.timeout;
  // Only a GET changes nothing on the hub: every other request is sent again only to its own
  // origin, so neither its body nor its effect reaches a host the hub names.
  const bool follow = request.method == Method::Get;
  std::string url = request.url;
  for (int hops = 0;; ++hops) {
    Performed performed = perform(client, request, url, deadline, follow);
    // With no redirect pending, the answer goes back whatever its status.
    if (performed.redirect_url.empty()) return std::move(performed.answer);
    std::string from = origin_of(url);
    std::string to = origin_of(performed.redirect_url);
    // Origins are compared as text; an unparsable URL stands as its own origin, so it matches only
    // itself.
    if (from != to) {
      throw HubError::http("refused a redirect to another origin",
                           {std::string("the hub sent ") + method_name(request.method) + " " + url +
                            " from " + from + " to " + to},
                           HubError::Effect::None);
    }
    const int status = performed.answer.status;
    // Only 307 and 308 resend the same method and body; other 3xx answers are returned for the
    // caller's status check. hops counts from 0, so at most 11 exchanges are made, and the 11th
    // redirect is returned as it is.
    if ((status != 307 && status != 308) || hops == 10) return std::move(performed.answer);
    url = std::move(performed.redirect_url);
  }
}

namespace {

// Sends a request of the hub's API; an answer outside 200..299 throws its HubError.
HttpAnswer send_api_request(const HubClient& client, Method method, std::string_view path,
                            const std::optional<Json>& body, Resend resend) {
  HttpRequest request;
  request.method = method;
  request.resend = resend;
  request.url = client.base + std::string(path);
  request.timeout = client.json_timeout;
  // An empty token sends no Authorization header here, unlike upload_draft.
  if (!client.token.empty()) request.headers.push_back(bearer_header(client.token));
  if (body) {
    request.headers.emplace_back("Content-Type: application/json");
    // Compact JSON with non-ASCII kept as UTF-8; invalid UTF-8 in strings is replaced instead of
    // throwing.
    request.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  HttpAnswer answer = send_http(client, request);
  if (answer.status < 200 || answer.status > 299) throw error_for_answer(answer);
  return answer;
}

}  // namespace

base::JsonValue hub_json_request(const HubClient& client, Method method, std::string_view path,
                                 const std::optional<Json>& body, std::optional<Resend> resend) {
  // Without an explicit resend, the method's default from resend_for applies.
  return parse_answer(
      send_api_request(client, method, path, body, resend.value_or(resend_for(method))));
}

void hub_request(const HubClient& client, Method method, std::string_view path) {
  // The answer's body is ignored; only its status is checked.
  send_api_request(client, method, path, std::nullopt, resend_for(method));
}

base::ChainedError url_error_with_context(const base::UrlError& error, std::string context) {
  return base::ChainedError(error.what()).context(std::move(context));
}

base::ChainedError hub_error_context(const HubError& error, std::string context) {
  // Copies only the ChainedError part, so the result keeps the chain text but not the HubError
  // kind or status.
  base::ChainedError chained = error;
  chained.context(std::move(context));
  return chained;
}

base::ChainedError saved_login_rejected(const HubError& error) {
  if (error.kind() == HubError::Kind::Unauthorized) {
    // Only an Unauthorized error is replaced, and its chain gives way to this instruction.
    return base::ChainedError(
        "the hub didn't accept the saved login (expired or revoked?); run `vorb login`");
  }
  // Any other error is returned as its ChainedError part, unchanged.
  return error;
}

}  // namespace vorb::client
