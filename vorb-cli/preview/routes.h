#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorb-cli/preview/request_parser.h"
#include "vorb-cli/preview/shared_body.h"
#include "vorb-cli/preview/state.h"
#include "vorb-postproc/refs.h"
#include "vorb-site/chrome.h"

namespace vorb::cli {

// The body of an event stream: the first event, then the notices the receiver gets.
struct EventStreamBody {
  std::string first_event;
  base::Broadcast<BuildNotice>::Receiver receiver;
};

// One answer. Header names are lower case; a "content-type" header goes with the body.
struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<EventStreamBody> stream;     // when set, the body is this stream
  std::shared_ptr<const SharedBody> shared;  // when set, the body is this

  const std::string* header(std::string_view name) const;
};

// Answers one request of the preview's route table. A `Host` that the state does not accept gets
// 421, and a POST or an event stream asked by another origin 403, both with an empty body. Routes
// are matched on the raw path (of an absolute-form target too), segment by segment; captured
// segments are then percent-decoded (a capture that is not UTF-8 once decoded is refused with 400).
// HEAD gets the answer of GET, whose body the server does not send. A routed path asked with
// another method gets 405.
HttpResponse handle_preview_request(const std::shared_ptr<PreviewState>& state,
                                    const HttpRequest& request);

// The most body bytes a request may carry: the theme form's 8 KiB; no other route takes a body.
std::size_t request_body_limit(std::string_view method, std::string_view target);

// The path of a request target: an absolute-form target ("http://host/path?query") loses its
// scheme and authority, any target its query; "/" when nothing is left.
std::string_view target_path(std::string_view target);

// Whether a request with these headers comes from a page of the preview's own origin, as far as
// it says: its `Origin` is "http://" + `host`, its `Sec-Fetch-Site` is "same-origin" or "none"
// (the user's own navigation), and its `Referer` is that origin followed by "/" or nothing, each
// when present. A request with none of them is accepted; one with two of any is not.
bool from_own_origin(const HttpRequest& request, std::string_view host);

// ---- Pieces the routes are made of ----

// One server-sent event: "event: <name>", a "data: " line per line of `data`, and a blank line.
// `data` is split into lines at CR LF, CR and LF alike, as an event source reads them, so that no
// part of it can begin a field of its own.
std::string format_event(std::string_view name, std::string_view data);
// The event a notice becomes.
std::string notice_event(const BuildNotice& notice);
// The comment written after 15 s without an event.
inline constexpr std::string_view kKeepAlive = ":\n\n";
inline constexpr std::chrono::seconds kKeepAliveInterval{15};

// The script each watching preview page loads.
std::string_view reload_script();

// The content-security-policy of every rendered page.
std::string_view page_policy();

// Whether `value` may stand in a header: no byte below 0x20 other than a tab, and no 0x7F.
bool is_valid_header_value(std::string_view value);

// The redirect target of the theme form's "return" field: the value itself when it starts with
// a single "/", holds no "\" and no control character (tab included); "/" otherwise.
std::string theme_return_target(const std::optional<std::string>& value);

// The "set-cookie" value for a theme form's "theme" field.
std::string theme_cookie_header(std::string_view theme);

// The value of the first "vorb_theme" entry of one cookie header, or none.
std::optional<std::string> theme_cookie_value(std::string_view header);

// The chrome of one request: `path`, no account, and the theme of the first cookie header whose
// value is printable ASCII and names one.
site::ChromeContext read_chrome_context(const HttpRequest& request, std::string_view path);

// ---- Page and file responses ----

// The answer for /p/<project>/<path> (both as the router decoded them).
HttpResponse preview_response(const PreviewState& state, const HttpRequest& request,
                              std::string_view project, std::string_view path);

// A notice page with the "Back to <title>" link while a build is current.
HttpResponse notice_response(const PreviewState& state, const HttpRequest& request,
                             std::string_view request_path, int status, std::string title,
                             std::string message);

// The complete document of the build's page with path `page_path` (which must exist), read from
// disk and run through the ingest and reference passes. Throws ChainedError.
std::string render_preview_page(const site::SiteContext& site, const HttpRequest& request,
                                const PreviewBuild& build, std::string_view request_path,
                                std::string_view page_path);

// The preview's answer to a cross-project reference "<project>[/<page>[#<fragment>]]": a link into
// this build when the project is the build's and the page exists, else none.
std::optional<postproc::RefTarget> resolve_preview_ref(const site::PageIndex& pages,
                                                       std::string_view reference);

}  // namespace vorb::cli
