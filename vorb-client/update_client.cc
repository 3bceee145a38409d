/*
 * Implements the release client: decoding the hub's JSON answer into Latest, Download and
 * QuartoDownload records, the rule for which URLs releases may come from, and UpdateClient::get,
 * which drives one libcurl easy handle through the table that libcurl() returns. get hands a
 * GetState on its stack to libcurl's write and progress callbacks; they report the head once, pass
 * body pieces to the Receiver, store callback exceptions in the state, and stop the transfer on an
 * interrupt or a stall. After the transfer get turns that state into what it returns or throws.
 * check_latest_release builds a form-encoded query, collects the body under a size cap, maps
 * statuses and failures to messages, then decodes.
 */
#include "vorb-client/update_client.h"

#include <arpa/inet.h>

#include <exception>
#include <utility>

#include "vorb-base/interrupt.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"
#include "vorb-client/hub_client.h"
#include "vorb-client/libcurl.h"

namespace vorb::client {
namespace {

// VORB_VERSION is joined to the literal at compile time.
constexpr char kUserAgent[] = "vorb-update/" VORB_VERSION;

// Release answers are objects: the positional array form of a record is no answer of the hub's.
constexpr base::RecordShape kDownloadShape{"Download",
                                           {"filename", "url", "sha256", "size"},
                                           base::UnknownFields::Skip,
                                           base::Positional::Refuse};
// version and platform come first, so members 2 to 5 map onto Download's 0 to 3 by subtracting 2
// in read_quarto.
constexpr base::RecordShape kQuartoShape{
    "QuartoDownload",
    {"version", "platform", "filename", "url", "sha256", "size"},
    base::UnknownFields::Skip,
    base::Positional::Refuse};
constexpr base::RecordShape kLatestShape{
    "Latest",
    {"tool", "target", "version", "published_at", "binary", "quarto"},
    base::UnknownFields::Skip,
    base::Positional::Refuse};

// Reads one file member into `file`; `index` counts from `filename` (0) to `size` (3).
void read_download_field(Download& file, size_t index, const base::JsonValue& value) {
  // Indexes follow kDownloadShape's member order; any other index does nothing.
  switch (index) {
    case 0:
      file.filename = base::read_json_string(value);
      break;
    case 1:
      file.url = base::read_json_string(value);
      break;
    case 2:
      file.sha256 = base::read_json_string(value);
      break;
    case 3:
      file.size = base::read_json_u64(value);
      break;
  }
}

Download read_download(const base::JsonValue& value) {
  Download file;
  auto seen = base::read_record(value, kDownloadShape, [&](size_t i, const base::JsonValue& v) {
    read_download_field(file, i, v);
  });
  // Refuses a record lacking one of the four members; the fields read so far are then discarded
  // with the exception.
  base::require_fields(value, kDownloadShape, seen, 4);
  return file;
}

QuartoDownload read_quarto(const base::JsonValue& value) {
  QuartoDownload bundle;
  auto seen = base::read_record(value, kQuartoShape, [&](size_t i, const base::JsonValue& v) {
    if (i == 0)
      bundle.version = base::read_json_string(v);
    else if (i == 1)
      bundle.platform = base::read_json_string(v);
    else
      read_download_field(bundle.file, i - 2, v);
  });
  base::require_fields(value, kQuartoShape, seen, 6);
  return bundle;
}

// application/x-www-form-urlencoded, as the URL Standard serialises it.
void append_form_pair(std::string& out, std::string_view name, std::string_view value) {
  // Upper-case digits: '&' (0x26) becomes "%26" and '/' becomes "%2F", as the release query test
  // expects.
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [&](std::string_view text) {
    for (unsigned char c : text) {
      // Only letters, digits and "*-._" pass unchanged; every other byte, '~' and UTF-8 bytes
      // included, is percent-encoded.
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
          c == '-' || c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  // Puts '&' only between pairs, so the first pair starts the string.
  if (!out.empty()) out += '&';
  encode(name);
  out += '=';
  encode(value);
}

}  // namespace

Latest decode_latest(std::string_view body) {
  base::JsonValue root = base::parse_json(body);
  Latest latest;
  auto seen = base::read_record(root, kLatestShape, [&](size_t i, const base::JsonValue& v) {
    switch (i) {
      case 0:
        latest.tool = base::read_json_string(v);
        break;
      case 1:
        latest.target = base::read_json_string(v);
        break;
      case 2:
        latest.version = base::read_json_string(v);
        break;
      case 3:
        latest.published_at = base::read_json_string(v);
        break;
      case 4:
        latest.binary = read_download(v);
        break;
      case 5:
        // A null quarto leaves the optional empty, the same as an absent one.
        if (v.kind != base::JsonValue::Kind::Null) latest.quarto = read_quarto(v);
        break;
    }
  });
  // Requires five members; quarto, the sixth and last in kLatestShape, is the one an answer may
  // leave out.
  base::require_fields(root, kLatestShape, seen, 5);
  return latest;
}

bool release_url_allowed(const base::Url& url) {
  if (url.scheme() == "https") return true;
  if (url.scheme() != "http") return false;
  const std::string host = url.host().value_or("");
  // Compared against the parsed URL's host text, where an IPv6 host keeps its brackets.
  if (host == "localhost" || host == "[::1]") return true;
  // A parsed URL writes an IPv4 host as four decimal numbers; any other name starting with
  // "127." is a domain name and may point anywhere.
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Owns the easy handle and frees it through the loaded library; declared here so curl.h stays out
// of the header.
struct UpdateClient::Http {
  CURL* handle = nullptr;
  ~Http() {
    if (handle != nullptr) libcurl().curl_easy_cleanup(handle);
  }
};

// Creating the handle here loads libcurl when the client is built, not at its first request.
UpdateClient::UpdateClient(base::Url hub) : hub_(std::move(hub)), http_(std::make_unique<Http>()) {
  http_->handle = libcurl().curl_easy_init();
  if (http_->handle == nullptr) throw base::ChainedError("could not create the HTTP client");
}

UpdateClient::~UpdateClient() = default;

namespace {

// Shared by get and both callbacks through the user pointers; it lives on get's stack, so it is
// valid only during curl_easy_perform.
struct GetState {
  const UpdateClient::Receiver* receiver;
  CURL* handle;
  bool head_seen = false;
  std::exception_ptr thrown;
  // The stall watch: the bytes received when the count last moved, and when that was.
  std::chrono::steady_clock::duration stall_limit{};
  curl_off_t last_received = -1;
  std::chrono::steady_clock::time_point last_change{};
  bool stalled = false;

  // Runs on_head at most once, whether the first body piece or get's final step gets here first.
  // Returns false when on_head threw, with the exception kept in `thrown`.
  bool announce_head() {
    if (head_seen) return true;
    head_seen = true;
    long status = 0;
    libcurl().curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    try {
      if (receiver->on_head) receiver->on_head(status);
    } catch (...) {
      thrown = std::current_exception();
      return false;
    }
    return true;
  }
};

// Stops the transfer once SIGINT or SIGTERM has arrived, so that the caller can clean up, and once
// nothing has arrived for the stall limit. libcurl calls it at least once a second, data or not.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* state = static_cast<GetState*>(user);
  // A nonzero return makes libcurl abort the transfer; get then checks the interrupt first.
  if (base::interrupted()) return 1;
  const auto now = std::chrono::steady_clock::now();
  // last_received starts at -1, so the first call always records a change and starts the stall
  // clock.
  if (received != state->last_received) {
    state->last_received = received;
    state->last_change = now;
  } else if (now - state->last_change >= state->stall_limit) {
    state->stalled = true;
    return 1;
  }
  return 0;
}

// libcurl passes an element size of 1, so the third argument is the byte count.
size_t on_body(char* data, size_t, size_t size, void* user) {
  auto* state = static_cast<GetState*>(user);
  // Announcing the head on the first piece keeps on_head ahead of every on_data. Returning 0, less
  // than `size`, makes libcurl abort the transfer.
  if (!state->announce_head()) return 0;
  try {
    if (state->receiver->on_data) state->receiver->on_data(std::string_view(data, size));
  } catch (...) {
    state->thrown = std::current_exception();
    return 0;
  }
  return size;
}

}  // namespace

long UpdateClient::get(const std::string& url, const Receiver& receiver) const {
  const Libcurl& curl = libcurl();
  CURL* h = http_->handle;
  // The reset clears every option from the previous request, so all of them are set again below.
  curl.curl_easy_reset(h);  // keeps the open connections for the next request
  char error[CURL_ERROR_SIZE] = {0};
  GetState state{.receiver = &receiver, .handle = h, .head_seen = false, .thrown = nullptr};
  curl.curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl.curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  // Only connecting is timed; a slow transfer is cut off only by the stall watch in on_progress.
  curl.curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 20000L);
  curl.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl.curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first request may use http (release_url_allowed decides), but redirects may only lead to
  // https.
  curl.curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl.curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Points libcurl at a stack buffer; it is detached right after perform so the handle keeps no
  // pointer into this frame.
  curl.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl.curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  state.stall_limit = stall_limit_;
  // The progress callback runs only with NOPROGRESS off; it carries the interrupt and stall
  // checks.
  curl.curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl.curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl.curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
  CURLcode rc = curl.curl_easy_perform(h);
  curl.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  // Checked first, so an interrupt wins over the abort error it caused.
  base::throw_if_interrupted();
  // A callback's own exception takes precedence over the write error libcurl reports for it.
  if (state.thrown) std::rethrow_exception(state.thrown);
  long status = 0;
  curl.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Tested before rc, which would only report the abort by callback.
  if (state.stalled) {
    throw TransferFailure{status != 0, status,
                          "nothing arrived for " + std::to_string(stall_limit_.count()) + " s"};
  }
  if (rc != CURLE_OK) {
    // libcurl's detailed text is preferred; the generic text of the code is the fallback.
    throw TransferFailure{status != 0, status, error[0] != 0 ? error : curl.curl_easy_strerror(rc)};
  }
  // With an empty body on_body never ran, so the head is announced here and on_head may still
  // throw.
  if (!state.announce_head()) std::rethrow_exception(state.thrown);
  return status;
}

UpdateClient build_update_client(const base::Url& hub) { return UpdateClient(hub); }

Latest check_latest_release(const UpdateClient& client, std::string_view tool,
                            std::string_view target, const std::optional<std::string>& version) {
  const std::string hub = client.hub().href();
  base::Url address = [&] {
    try {
      // Resolving an absolute path against the hub drops its path, query and fragment:
      // "/x/y?q=1#f" becomes "/cli/latest".
      return base::Url::parse("/cli/latest", client.hub());
    } catch (const base::UrlError& e) {
      throw base::ChainedError(e.what());
    }
  }();
  std::string query;
  append_form_pair(query, "tool", tool);
  append_form_pair(query, "target", target);
  if (version) append_form_pair(query, "version", *version);
  // Built from the origin so the hub's own query plays no part.
  std::string url = address.origin() + "/cli/latest?" + query;
  const std::string asking = "asking " + hub + " for the latest " + std::string(tool);
  if (!release_url_allowed(address)) {
    throw base::ChainedError(
        "releases are fetched only over https (plain http only from a hub on "
        "this machine)")
        .context(asking);
  }

  std::string body;
  long status = 0;
  std::optional<std::string> read_error;
  try {
    status = client.get(url, {.on_head = nullptr, .on_data = [&](std::string_view piece) {
                                // Written as a subtraction so the sum cannot overflow; body never
                                // grows past kMaxJsonAnswerBytes.
                                if (piece.size() > kMaxJsonAnswerBytes - body.size()) {
                                  throw base::ChainedError("the hub's answer is too large")
                                      .context("reading /cli/latest from " + hub);
                                }
                                body.append(piece);
                              }});
  } catch (const TransferFailure& failure) {
    // Without a head nothing answered, so the client's text is wrapped with `asking`. With one,
    // status and text are kept and judged below.
    if (!failure.head_arrived) throw base::ChainedError(failure.description).context(asking);
    status = failure.status;
    read_error = failure.description;
  }
  if (status < 200 || status > 299) {
    // The body is shown as the error only when it arrived whole and is 1 to 500 bytes after
    // trimming.
    std::string_view text = read_error ? std::string_view() : base::trim_white_space(body);
    if (!text.empty() && text.size() <= 500) throw base::ChainedError(base::escape_inline(text));
    throw base::ChainedError(hub + " answered " + status_text(static_cast<int>(status)) +
                             " for /cli/latest");
  }
  const std::string reading = "reading /cli/latest from " + hub;
  // A success status whose body broke off is still a failure, reported as a read error.
  if (read_error) throw base::ChainedError(*read_error).context(reading);
  try {
    return decode_latest(body);
  } catch (const base::ChainedError& e) {
    // The reader's message quotes what it found, which came from the hub.
    throw base::ChainedError(base::escape_inline(e.display()))
        .context("error decoding response body")
        .context(reading);
  }
}

}  // namespace vorb::client
