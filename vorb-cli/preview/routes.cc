/*
 * Answers the preview server's HTTP requests. handle_preview_request first refuses unknown host
 * names and cross-origin POSTs or event-stream requests, then match maps the decoded path to a
 * route that pairs its method with a handler, and the handler runs only if the method agrees (HEAD
 * counts as GET). Handlers build HttpResponse values: redirects, plain-text errors, theme files
 * and the reload script as shared bodies, and a server-sent event stream fed by the state's event
 * subscription. The free functions below the anonymous namespace format events, check header
 * values, read and write the theme cookie, and work out request paths and the body limit for the
 * request parser.
 */
#include "vorb-cli/preview/routes.h"

#include <functional>
#include <variant>

#include "vorb-base/unicode.h"
#include "vorb-site/links.h"
#include "vorb-site/theme.h"

namespace vorb::cli {
namespace {

// Served at /_vorb/preview/reload.js, and the same text runs as both a page script and a shared
// worker. The `typeof document` test picks the role, so pages and the worker stay in step by
// construction.
constexpr std::string_view kReloadScript =
    "// Injected by `vorb preview` only: reloads after a rebuild and shows build errors.\r\n"
    "// All tabs of a preview share one event stream, held by a shared worker (or, without\r\n"
    "// one, by one tab that passes the events on to the others): however many tabs are\r\n"
    "// open, they keep one of the few connections a browser opens to one host, and every\r\n"
    "// tab hears every build. A stream starts with the build that pages show now: a tab\r\n"
    "// whose page is of another build reloads, as after a restart of the preview.\r\n"
    "const events = \"/_vorb/preview/events\";\r\n"
    "\r\n"
    "// Opens the event stream and hands each event to `deliver` as {name, data}.\r\n"
    "function listen(deliver) {\r\n"
    "  const source = new EventSource(events);\r\n"
    "  for (const name of [\"ok\", \"building\", \"build-error\", \"reload\", \"build\"]) {\r\n"
    "    source.addEventListener(name, (e) => deliver({ name, data: e.data }));\r\n"
    "  }\r\n"
    "  return source;\r\n"
    "}\r\n"
    "\r\n"
    "// What a tab that joins is told first: the last event (after a reload, that all is well).\r\n"
    "const standing = (message) =>\r\n"
    "  message.name === \"reload\" ? { name: \"ok\", data: \"\" } : message;\r\n"
    "\r\n"
    "if (typeof document === \"undefined\") {\r\n"
    "  // The shared worker: one stream for every tab; a tab says \"bye\" when it goes.\r\n"
    "  const ports = new Set();\r\n"
    "  let last = null;\r\n"
    "  let build = null;\r\n"
    "  listen((message) => {\r\n"
    "    if (message.name === \"build\") build = message;\r\n"
    "    else last = standing(message);\r\n"
    "    if (message.name === \"reload\") build = null;\r\n"
    "    for (const port of ports) port.postMessage(message);\r\n"
    "  });\r\n"
    "  self.onconnect = (event) => {\r\n"
    "    const port = event.ports[0];\r\n"
    "    ports.add(port);\r\n"
    "    port.onmessage = () => ports.delete(port);\r\n"
    "    if (last) port.postMessage(last);\r\n"
    "    if (build) port.postMessage(build);\r\n"
    "  };\r\n"
    "} else {\r\n"
    "  const root = document.documentElement;\r\n"
    "  // The build this page is of, as its script address tells it.\r\n"
    "  const tag = document.querySelector(\"script[src^='/_vorb/preview/reload.js?']\");\r\n"
    "  const shown = tag && new URL(tag.src).searchParams.get(\"build\");\r\n"
    "  let banner = null;\r\n"
    "  // Lets go of what this tab holds of the stream, before it reloads or goes.\r\n"
    "  let leave = () => {};\r\n"
    "  const react = ({ name, data }) => {\r\n"
    "    if (name === \"reload\" || (name === \"build\" && shown !== null && data !== shown)) {\r\n"
    "      leave();\r\n"
    "      location.reload();\r\n"
    "    } else if (name === \"building\") {\r\n"
    "      root.style.cursor = \"progress\";\r\n"
    "    } else if (name === \"build-error\") {\r\n"
    "      root.style.cursor = \"\";\r\n"
    "      if (!banner) {\r\n"
    "        banner = document.createElement(\"div\");\r\n"
    "        banner.className = \"vorb-preview-banner\";\r\n"
    "        banner.setAttribute(\"role\", \"alert\");\r\n"
    "        document.body.append(banner);\r\n"
    "      }\r\n"
    "      // A notice without a way back to a build: there is no good build.\r\n"
    "      const built = !document.querySelector(\".vorb-notice\") ||\r\n"
    "        document.querySelector(\".vorb-notice a\");\r\n"
    "      const text = built\r\n"
    "        ? \"Build failed; showing the last good build.\"\r\n"
    "        : \"Build failed.\";\r\n"
    "      banner.textContent = text + \"\\n\\n\" + data;\r\n"
    "    } else if (name === \"ok\") {\r\n"
    "      root.style.cursor = \"\";\r\n"
    "      if (banner) {\r\n"
    "        banner.remove();\r\n"
    "        banner = null;\r\n"
    "      }\r\n"
    "    }\r\n"
    "  };\r\n"
    "  if (typeof SharedWorker === \"function\") {\r\n"
    "    const script = \"/_vorb/preview/reload.js\";\r\n"
    "    const { port } = new SharedWorker(script, { name: \"vorb-preview\" });\r\n"
    "    port.onmessage = (event) => react(event.data);\r\n"
    "    leave = () => {\r\n"
    "      port.postMessage(\"bye\");\r\n"
    "      port.close();\r\n"
    "    };\r\n"
    "    addEventListener(\"pagehide\", (event) => event.persisted || leave());\r\n"
    "  } else if (typeof BroadcastChannel === \"function\" && navigator.locks) {\r\n"
    "    // The tab that holds the lock holds the stream and passes its events on; when\r\n"
    "    // it goes, the next tab waiting for the lock opens the stream.\r\n"
    "    const channel = new BroadcastChannel(\"vorb-preview\");\r\n"
    "    let source = null;\r\n"
    "    let last = null;\r\n"
    "    let build = null;\r\n"
    "    let left = false;\r\n"
    "    channel.onmessage = ({ data }) => {\r\n"
    "      if (data !== \"hello\") react(data);\r\n"
    "      else if (source) for (const m of [last, build]) if (m) channel.postMessage(m);\r\n"
    "    };\r\n"
    "    channel.postMessage(\"hello\");\r\n"
    "    // A tab that left while it waited lets the lock go on at once.\r\n"
    "    navigator.locks.request(\"vorb-preview\", () => left ? null : new Promise(() => {\r\n"
    "      source = listen((message) => {\r\n"
    "        if (message.name === \"build\") build = message;\r\n"
    "        else last = standing(message);\r\n"
    "        if (message.name === \"reload\") build = null;\r\n"
    "        channel.postMessage(message);\r\n"
    "        react(message);\r\n"
    "      });\r\n"
    "    }));\r\n"
    "    leave = () => {\r\n"
    "      left = true;\r\n"
    "      if (source) source.close();\r\n"
    "      channel.close();\r\n"
    "    };\r\n"
    "  } else {\r\n"
    "    const source = listen(react);\r\n"
    "    leave = () => source.close();\r\n"
    "  }\r\n"
    "}\r\n";

// Returned by page_policy as a Content-Security-Policy. Because script-src 'self' allows only
// same-origin script files and no inline script, the reload logic is served as a separate file
// rather than embedded in pages.
constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https:; media-src 'self' https:; "
    "frame-src https://www.youtube-nocookie.com https://www.youtube.com https://player.vimeo.com; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'self'; form-action 'self'";

// Written by theme_cookie_header and looked up by theme_cookie_value, which match the name
// exactly, case included.
constexpr std::string_view kThemeCookie = "vorb_theme";
constexpr std::string_view kEventsPath = "/_vorb/preview/events";

// Accepts both cases and returns -1 for anything else, which percent_decode uses to leave a "%"
// undecoded.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `text`; a "%" not followed by two hexadecimal digits stays as it is. With
// `plus_is_space`, "+" becomes a blank (form bodies).
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Two more characters must follow the "%". In "%41" (size 3), i = 0 and 2 < 3, so it decodes
    // to "A"; a trailing "%4" is copied as is.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For example "%2F" gives 2 * 16 + 15 = 47, a "/". The `i += 2` then skips both digits.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_is_space && c == '+') ? ' ' : c;
  }
  return out;
}

// Every plain-text answer, error messages included, is labelled UTF-8.
HttpResponse plain(int status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("content-type", "text/plain; charset=utf-8");
  response.body = std::move(text);
  return response;
}

HttpResponse empty(int status) {
  HttpResponse response;
  response.status = status;
  return response;
}

// A redirect, or the 500 answer when the target cannot be a header value.
HttpResponse redirect(int status, std::string location) {
  // A location with a control byte would break the header block, so the redirect is replaced by a
  // 500.
  if (!is_valid_header_value(location)) return plain(500, "failed to parse header value");
  HttpResponse response = empty(status);
  response.headers.emplace_back("location", std::move(location));
  return response;
}

// ---- Handlers ----

HttpResponse preview_root(const PreviewState& state, const HttpRequest& request) {
  // With a current build, the root and "/p/" both send the browser to that project's root with
  // 303.
  if (auto build = current_build(state)) {
    return redirect(303, "/p/" + build->manifest.project + "/");
  }
  // Before any build, the notice shows the last build error if there is one, otherwise says the
  // first build is running; either way the status is 503.
  std::optional<std::string> error = state.last_error.get();
  return notice_response(state, request, "/", 503, "No build yet",
                         error ? *error : "The first build is still running.");
}

// The theme's files live as long as the state: their answers share them.
HttpResponse preview_favicon(const std::shared_ptr<const PreviewState>& state) {
  const site::ThemeAsset& icon = site::favicon_asset(state->site);
  HttpResponse response;
  response.headers.emplace_back("content-type", std::string(icon.content_type));
  // The body refers to the theme's bytes while holding the state, so they outlive any later change
  // to the preview.
  response.shared = SharedBody::text(state, icon.body);
  return response;
}

HttpResponse preview_theme_asset(const std::shared_ptr<const PreviewState>& state,
                                 std::string_view path) {
  auto found = state->site.theme.files.find(path);
  // Unknown theme files get a bare 404 with no notice page.
  if (found == state->site.theme.files.end()) return empty(404);
  HttpResponse response;
  response.headers.emplace_back("content-type", std::string(found->second.content_type));
  // no-cache makes the browser revalidate each time, so theme files edited during the preview are
  // not served stale.
  response.headers.emplace_back("cache-control", "no-cache");
  response.shared = SharedBody::text(state, found->second.body);
  return response;
}

// The fields of the theme form, or the rejection of a form that cannot be read.
struct ThemeForm {
  std::string theme;
  // Empty when the form has no "return" field. theme_return_target then falls back to "/".
  std::optional<std::string> return_path;
};

// Returns either the fields or a ready error answer: 415 for the wrong media type, 422 for a
// duplicate or missing field.
std::variant<ThemeForm, HttpResponse> read_theme_form(const HttpRequest& request) {
  auto types = request.header_values("content-type");
  std::string_view type = types.empty() ? std::string_view() : types.front();
  // Drops parameters and blanks, so "application/x-www-form-urlencoded; charset=utf-8" is compared
  // as the bare type, ignoring case.
  type = base::trim_white_space(type.substr(0, type.find(';')));
  if (!base::ascii_iequals(type, "application/x-www-form-urlencoded")) {
    return plain(415, "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
  }
  std::optional<std::string> theme, return_path;
  std::string_view body = request.body;
  while (!body.empty()) {
    size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    // After the last pair, `body` becomes empty and ends the loop. Empty pairs, as in "a&&b", are
    // skipped.
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Names and values are decoded with "+" as a blank, then made valid UTF-8, so the name
    // comparison below sees the decoded text.
    std::string name = base::utf8_lossy(percent_decode(pair.substr(0, eq), true));
    std::string value = eq == std::string_view::npos
                            ? std::string()
                            : base::utf8_lossy(percent_decode(pair.substr(eq + 1), true));
    // Only "theme" and "return" are read, and any other field is ignored. A pair without "=" gives
    // an empty value.
    std::optional<std::string>* field = name == "theme"    ? &theme
                                        : name == "return" ? &return_path
                                                           : nullptr;
    if (field == nullptr) continue;
    // A second "theme" or "return" is refused rather than letting the last one win.
    if (*field)
      return plain(422, "Failed to deserialize form body: duplicate field `" + name + "`");
    *field = std::move(value);
  }
  if (!theme) return plain(422, "Failed to deserialize form body: missing field `theme`");
  return ThemeForm{std::move(*theme), std::move(return_path)};
}

HttpResponse preview_theme_post(const HttpRequest& request) {
  auto form = read_theme_form(request);
  if (auto* rejection = std::get_if<HttpResponse>(&form)) return std::move(*rejection);
  const ThemeForm& fields = std::get<ThemeForm>(form);
  // The return value is untrusted form input, so theme_return_target reduces it to a local path
  // before it becomes the Location.
  HttpResponse response = redirect(303, theme_return_target(fields.return_path));
  // theme_cookie_header turns any theme other than light or dark into a cookie deletion.
  response.headers.emplace_back("set-cookie", theme_cookie_header(fields.theme));
  return response;
}

HttpResponse preview_events(const PreviewState& state) {
  std::optional<std::string> error = state.last_error.get();
  // A new stream first states the current standing (the last error, or "ok") before any live
  // notice.
  std::string first = error ? format_event("build-error", *error) : format_event("ok", "");
  // Then the build that pages show now, so that a tab whose page is of another one reloads: it
  // missed the reload while it was away (the preview stopped and started again).
  if (auto build = current_build(state)) first += format_event("build", build->digest);
  HttpResponse response;
  response.headers.emplace_back("content-type", "text/event-stream");
  response.headers.emplace_back("cache-control", "no-cache");
  // The first events go out ahead of whatever the subscription delivers afterwards.
  response.stream.emplace(EventStreamBody{std::move(first), state.events->subscribe()});
  return response;
}

HttpResponse preview_reload_script() {
  HttpResponse response;
  response.headers.emplace_back("content-type", "text/javascript; charset=utf-8");
  // No owner is needed, since the script is a constant that lives as long as the program.
  response.shared = SharedBody::text(nullptr, kReloadScript);
  return response;
}

HttpResponse preview_fallback(const PreviewState& state, const HttpRequest& request,
                              std::string_view raw_path) {
  // An empty path is shown as "/" on the notice page.
  return notice_response(state, request, raw_path.empty() ? "/" : raw_path, 404,
                         "Not available in preview",
                         "Search, chat, the blog and the console are part of the hub. The preview "
                         "serves this project only.");
}

bool host_accepted(const PreviewState& state, std::string_view host) {
  // An empty list turns host checking off: every name is accepted.
  if (state.accepted_hosts.empty()) return true;
  for (const std::string& accepted : state.accepted_hosts)
    if (base::ascii_iequals(host, accepted)) return true;
  return false;
}

// The authority of an absolute-form target ("http://host/..."), or none for any other form.
std::optional<std::string_view> target_authority(std::string_view target) {
  size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos || target.starts_with('/')) return std::nullopt;
  std::string_view scheme = target.substr(0, scheme_end);
  if (!base::ascii_iequals(scheme, "http") && !base::ascii_iequals(scheme, "https"))
    return std::nullopt;
  std::string_view rest = target.substr(scheme_end + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// One route's answer for a request whose method may differ from the route's.
struct Route {
  std::string_view method;
  // Built by match with the request and state captured by pointer or shared pointer, so it is run
  // at once by handle_preview_request while the request still exists.
  std::function<HttpResponse()> handler;
};

// Returns the route for `path`, or none when no route fits. When a captured path part is not valid
// UTF-8 after decoding, `refused` is set to a 400; the caller checks `refused` before treating no
// route as the fallback.
std::optional<Route> match(const std::shared_ptr<const PreviewState>& state,
                           const HttpRequest* request, std::string_view path,
                           std::optional<HttpResponse>& refused) {
  const PreviewState* s = state.get();
  // A captured part, decoded; a capture that is not UTF-8 once decoded is refused.
  auto capture = [&](std::string_view raw) -> std::optional<std::string> {
    std::string decoded = percent_decode(raw, false);
    if (!base::is_valid_utf8(decoded)) {
      refused = plain(400, "Invalid URL: cannot parse `" + base::utf8_lossy(decoded) +
                               "` as a percent-decoded UTF-8 text");
      return std::nullopt;
    }
    return decoded;
  };
  if (path == "/" || path == "/p/") return Route{"GET", [=] { return preview_root(*s, *request); }};
  if (path == "/favicon.ico") return Route{"GET", [=] { return preview_favicon(state); }};
  if (path == "/_vorb/theme") return Route{"POST", [=] { return preview_theme_post(*request); }};
  if (path == kEventsPath) return Route{"GET", [=] { return preview_events(*s); }};
  if (path == "/_vorb/preview/reload.js")
    return Route{"GET", [] { return preview_reload_script(); }};
  constexpr std::string_view kTheme = "/_vorb/theme/";
  // "/_vorb/theme/" with nothing after it is not a theme file. It falls through, fails the "/p/"
  // test and gets the fallback page.
  if (path.starts_with(kTheme) && path.size() > kTheme.size()) {
    auto rest = capture(path.substr(kTheme.size()));
    if (!rest) return std::nullopt;
    return Route{"GET", [state, rest = *rest] { return preview_theme_asset(state, rest); }};
  }
  constexpr std::string_view kProject = "/p/";
  if (!path.starts_with(kProject)) return std::nullopt;
  std::string_view after = path.substr(kProject.size());
  size_t slash = after.find('/');
  // "/p//x" has an empty project name and is not a route.
  if (slash == 0) return std::nullopt;
  auto project = capture(after.substr(0, slash));
  if (!project) return std::nullopt;
  // "/p/name" without a trailing slash is sent to "/p/name/" with 308, re-encoding the decoded
  // name as a path segment.
  if (slash == std::string_view::npos) {
    return Route{"GET", [project = site::encode_path_segment(*project)] {
                   return redirect(308, "/p/" + project + "/");
                 }};
  }
  auto rest = capture(after.substr(slash + 1));
  if (!rest) return std::nullopt;
  // The decoded project and the rest of the path, which may be empty as for "/p/name/", are handed
  // to the page renderer.
  return Route{"GET", [s, request, project = *project, rest = *rest] {
                 return preview_response(*s, *request, project, rest);
               }};
}

}  // namespace

// Compares names exactly, case included, and returns the first match or null.
const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return &value;
  return nullptr;
}

// Builds one server-sent event, with each line of `data` on its own "data:" line. CRLF, lone CR
// and lone LF all end a line. For "a\r\nb" the result is "event: x\ndata: a\ndata: b\n\n"; empty
// data still gives one empty "data:" line.
std::string format_event(std::string_view name, std::string_view data) {
  std::string event = "event: ";
  event += name;
  event += '\n';
  while (true) {
    size_t end = data.find_first_of("\r\n");
    event += "data: ";
    event += data.substr(0, end);
    event += '\n';
    if (end == std::string_view::npos) break;
    // A CRLF is dropped as one line ending rather than as two. A data text ending in a line break
    // adds a final empty "data:" line.
    data.remove_prefix(data.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
  }
  event += '\n';
  return event;
}

std::string notice_event(const BuildNotice& notice) {
  switch (notice.kind) {
    case BuildNotice::Kind::Building:
      return format_event("building", "");
    case BuildNotice::Kind::Reload:
      // A reload is followed at once by the new build's digest, which the page script tracks to
      // tell which build a tab shows.
      return format_event("reload", "") + format_event("build", notice.build);
    case BuildNotice::Kind::BuildError:
      return format_event("build-error", notice.error);
  }
  // An unlisted kind value yields no event text.
  return {};
}

std::string_view reload_script() { return kReloadScript; }

std::string_view page_policy() { return kPagePolicy; }

// Rejects control bytes other than tab, and DEL. Bytes of 0x80 and above pass, so UTF-8 text is
// allowed.
bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string theme_return_target(const std::optional<std::string>& value) {
  // Only a local absolute path is kept. Browsers may read "//..." or a backslash as the start of
  // another host's address, so those fall back to "/", as does an empty or missing value.
  if (!value || value->empty() || value->front() != '/' || value->starts_with("//") ||
      value->find('\\') != std::string::npos) {
    return "/";
  }
  for (unsigned char c : *value)
    if (c < 0x20 || c == 0x7F) return "/";
  // The page sends its path percent-encoded; what a URL cannot hold raw (a blank, a quotation mark,
  // a byte of a non-ASCII character) is encoded here. "%", "?" and "#" keep their meaning.
  return site::percent_encode(*value, "-._~!$&'()*+,;=:@/%?#");
}

std::string theme_cookie_header(std::string_view theme) {
  std::string name(kThemeCookie);
  if (theme == "light" || theme == "dark") {
    // 31536000 seconds is 365 days. Any other theme value clears the cookie with Max-Age=0, so the
    // default theme applies.
    return name + "=" + std::string(theme) + "; Path=/; Max-Age=31536000; SameSite=Lax";
  }
  return name + "=; Path=/; Max-Age=0; SameSite=Lax";
}

// Scans the "; "-separated cookie pairs and returns the value of the first one named vorb_theme.
// For "a=1; vorb_theme=dark" that is "dark".
std::optional<std::string> theme_cookie_value(std::string_view header) {
  std::string prefix = std::string(kThemeCookie) + "=";
  while (true) {
    size_t end = header.find(';');
    std::string_view piece = base::trim_white_space(header.substr(0, end));
    if (piece.starts_with(prefix)) return std::string(piece.substr(prefix.size()));
    if (end == std::string_view::npos) return std::nullopt;
    header.remove_prefix(end + 1);
  }
}

site::ChromeContext read_chrome_context(const HttpRequest& request, std::string_view path) {
  site::ChromeContext chrome;
  chrome.path = std::string(path);
  // A Cookie header with control or non-ASCII bytes is skipped whole. The first remaining header
  // that names the theme decides, and an unknown value leaves the default while still stopping the
  // search.
  for (std::string_view value : request.header_values("cookie")) {
    bool printable = true;
    for (unsigned char c : value)
      if (c != '\t' && (c < 0x20 || c > 0x7E)) printable = false;
    if (!printable) continue;
    if (auto theme = theme_cookie_value(value)) {
      if (*theme == "dark") chrome.theme = site::ThemeChoice::Dark;
      if (*theme == "light") chrome.theme = site::ThemeChoice::Light;
      break;
    }
  }
  return chrome;
}

std::string_view target_path(std::string_view target) {
  if (auto authority = target_authority(target)) {
    target = target.substr(target.find("://") + 3 + authority->size());
  }
  target = target.substr(0, target.find('?'));
  return target.empty() ? std::string_view("/") : target;
}

bool from_own_origin(const HttpRequest& request, std::string_view host) {
  std::string origin = "http://" + std::string(host);
  auto origins = request.header_values("origin");
  auto sites = request.header_values("sec-fetch-site");
  auto referers = request.header_values("referer");
  // Repeats of any of these headers are refused, since it would be unclear which value to judge.
  if (origins.size() > 1 || sites.size() > 1 || referers.size() > 1) return false;
  if (!origins.empty() && !base::ascii_iequals(origins.front(), origin)) return false;
  if (!sites.empty() && sites.front() != "same-origin" && sites.front() != "none") return false;
  // Requests with none of the three headers pass, as from tools other than browsers.
  if (referers.empty()) return true;
  std::string_view referer = referers.front();
  if (referer.size() < origin.size()) return false;
  if (!base::ascii_iequals(referer.substr(0, origin.size()), origin)) return false;
  return referer.size() == origin.size() || referer[origin.size()] == '/';
}

// Only the theme form may carry a body, up to 8 KiB. target_path makes an absolute-form target
// count the same as its path.
std::size_t request_body_limit(std::string_view method, std::string_view target) {
  constexpr std::size_t kThemeForm = 8 * 1024;
  return method == "POST" && target_path(target) == "/_vorb/theme" ? kThemeForm : 0;
}

HttpResponse handle_preview_request(const std::shared_ptr<PreviewState>& state,
                                    const HttpRequest& request) {
  // Only the preview's own names are answered, so that a page of another site cannot read the
  // preview through a name of its own that resolves to this machine.
  auto hosts = request.header_values("host");
  if (!state->accepted_hosts.empty()) {
    // With host checking on, exactly one Host header is required, and it must be an accepted name;
    // otherwise the answer is 421.
    if (hosts.size() != 1 || !host_accepted(*state, hosts.front())) return empty(421);
    auto authority = target_authority(request.target);
    // An absolute-form target names its own host, which must also be accepted, or the Host check
    // could be bypassed.
    if (authority && !host_accepted(*state, *authority)) return empty(421);
  }
  std::string_view host = hosts.empty() ? std::string_view() : hosts.front();
  std::string_view path = target_path(request.target);
  // A form of another site could change the theme; its pages could hold every event stream.
  if ((request.method == "POST" || path == kEventsPath) && !from_own_origin(request, host))
    return empty(403);
  std::optional<HttpResponse> refused;
  std::optional<Route> route = match(state, &request, path, refused);
  // A bad capture is answered before the fallback, so an undecodable project path gets a 400
  // rather than a 404 notice.
  if (refused) return std::move(*refused);
  if (!route) return preview_fallback(*state, request, path);
  // HEAD is answered as GET; the server leaves the body out.
  std::string_view method = request.method == "HEAD" ? "GET" : std::string_view(request.method);
  // A path that matches a route but with another method gets 405, for example a GET on
  // "/_vorb/theme".
  if (method != route->method) return empty(405);
  return route->handler();
}

}  // namespace vorb::cli
