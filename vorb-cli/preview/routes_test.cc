/*
 * Exercises the preview's request routing and its helpers, mostly through handle_preview_request,
 * plus the address, host, build-name and target helpers the server uses. A fixture makes a site
 * context and, on demand, installs a current build of project "demo" whose manifest, page
 * fragments and asset files live in a scratch directory. Each test builds HttpRequest values,
 * answers them, and checks status, lower-case headers, the body, a shared body or the event
 * stream. Most tests are tables of input and expected result, and every failure message names the
 * input that failed.
 */
#include "vorb-cli/preview/routes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "vorb-base/test_dir.h"
#include "vorb-cli/preview/server.h"
#include "vorb-site/site.h"

namespace vorb::cli {
namespace {

namespace fs = std::filesystem;

core::PageEntry page(std::string path, std::string file, std::string title) {
  core::PageEntry entry;
  entry.path = std::move(path);
  entry.file = std::move(file);
  entry.source = entry.file;
  entry.info.title = std::move(title);
  return entry;
}

// A preview whose current build (when made) is the project "demo" in a scratch directory.
class PreviewRoutes : public ::testing::Test {
 protected:
  // The reload script path given here is the one the tests later find as a script src in every
  // rendered page.
  PreviewRoutes() {
    site::SiteOptions options{"Vorb Hub", "/_vorb/preview/reload.js", true};
    state_->site = site::build_site_context(options);
  }

  // Four pages are listed but "gone.html" is never written, so /p/demo/gone reaches a failing read
  // and answers 500. The fragment of methods.html holds an onclick, a script, a reference into its
  // own section and one into another project, which the article test expects removed, linked or
  // marked. Each asset file holds the five bytes "bytes" that the file test reads back.
  void make_build() {
    core::Manifest manifest;
    manifest.project = "demo";
    manifest.title = "Demo Notes";
    manifest.access.tier = core::Tier::Internal;
    manifest.pages = {page("", "index.html", "Home"), page("methods", "methods.html", "Methods"),
                      page("my notes", "my notes.html", "Notes"),
                      page("gone", "gone.html", "Gone")};
    // Gives methods the section "sec-fit", so the fragment's reference "demo/methods#sec-fit"
    // resolves to a link.
    manifest.pages[1].info.sections.push_back({"sec-fit", "Fitting", 2, "2.1"});
    for (const char* path : {"figures/plot.svg", "extra/report.html", "data/table.csv", "raw"}) {
      manifest.assets.push_back({path, 1, "blake3:" + std::string(64, 'a'), {}, {}});
      dir_.write(fs::path("assets") / path, "bytes");
    }
    dir_.write("pages/index.html", "<p>Root words.</p>");
    dir_.write(
        "pages/methods.html",
        "<section id=\"sec-fit\"><h2>Fitting</h2><p onclick=\"x()\">Method words.</p>"
        "<script>alert(1)</script><span class=\"vorb-ref\" data-vorb-ref=\"demo/methods#sec-fit\">"
        "see</span><span class=\"vorb-ref\" data-vorb-ref=\"other/x\">far</span></section>");
    dir_.write("pages/my notes.html", "<p>Notes.</p>");
    // Replacing the state's current build makes every later request of the test see it, together
    // with its digest.
    state_->current.replace(std::make_shared<const PreviewBuild>(manifest, dir_.path()));
  }

  // No Host or other header is added here; a test that needs one passes it, as the origin test
  // does.
  HttpResponse get(std::string target,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    return handle_preview_request(state_, {"GET", std::move(target), std::move(headers), ""});
  }
  // The type parameter lets one case send text/plain and get 415; every other call sends a
  // form-encoded body.
  HttpResponse post_form(std::string body, std::string type = "application/x-www-form-urlencoded") {
    return handle_preview_request(
        state_, {"POST", "/_vorb/theme", {{"Content-Type", type}}, std::move(body)});
  }
  static std::string header(const HttpResponse& r, std::string_view name) {
    const std::string* value = r.header(name);
    return value ? *value : "<none>";
  }

  base::TestDir dir_{"preview"};
  std::shared_ptr<PreviewState> state_ = std::make_shared<PreviewState>();
};

// Covers every route: "/" and "/p/" redirect 303 to the current project, a bare project name gets
// its slash with 308 (any project, encoding kept), and a page loses every trailing slash. A
// capture that decodes to a byte that is not UTF-8 (%FF) gets 400, and project names compare by
// case.
TEST_F(PreviewRoutes, StatusAndLocationOfEveryRoute) {
  make_build();
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* location;
  };
  const Case cases[] = {
      {"GET", "/", 303, "/p/demo/"},
      {"GET", "/p/", 303, "/p/demo/"},
      {"GET", "/?x=1", 303, "/p/demo/"},
      {"GET", "/p/demo", 308, "/p/demo/"},
      {"GET", "/p/other", 308, "/p/other/"},
      {"GET", "/p/a%20b", 308, "/p/a%20b/"},
      {"GET", "/p/demo/methods/", 308, "/p/demo/methods"},
      {"GET", "/p/demo/methods//", 308, "/p/demo/methods"},
      {"GET", "/p/demo//", 308, "/p/demo/"},
      {"GET", "/p/demo/my%20notes/", 308, "/p/demo/my%20notes"},
      {"GET", "/p/demo/", 200, "<none>"},
      {"GET", "/p/demo/my%20notes", 200, "<none>"},
      {"GET", "/p/x%0Ay", 308, "/p/x%0Ay/"},
      {"GET", "/p/demo/%FF", 400, "<none>"},
      {"GET", "/p/DEMO/", 404, "<none>"},
      {"GET", "/p/demo/figures/plot.svg/", 404, "<none>"},
      {"GET", "/search", 404, "<none>"},
      {"GET", "/_vorb/theme/", 404, "<none>"},
      {"GET", "/_vorb/theme/missing.css", 404, "<none>"},
      {"GET", "/favicon.ico", 200, "<none>"},
      {"GET", "/_vorb/preview/reload.js", 200, "<none>"},
      {"POST", "/", 405, "<none>"},
      {"HEAD", "/p/demo/", 200, "<none>"},
      {"HEAD", "/p/demo", 308, "/p/demo/"},
      {"HEAD", "/_vorb/theme", 405, "<none>"},
      {"GET", "/_vorb/theme", 405, "<none>"},
      {"DELETE", "/_vorb/preview/events", 405, "<none>"},
      {"POST", "/console", 404, "<none>"},
  };
  // Each case carries no headers and no body, so the answer depends only on method and target.
  for (const auto& c : cases) {
    HttpResponse r = handle_preview_request(state_, {c.method, c.target, {}, ""});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(header(r, "location"), c.location) << c.method << " " << c.target;
  }
  // A missing theme file and a 405 both answer with an empty body.
  EXPECT_TRUE(get("/_vorb/theme/missing.css").body.empty());
  EXPECT_TRUE(handle_preview_request(state_, {"POST", "/", {}, ""}).body.empty());

  // HEAD is GET on every route, with the same status and headers (the server sends no body).
  for (const auto& c : cases) {
    // Only the GET rows are repeated as HEAD: the HEAD answer must repeat their status and
    // headers.
    if (std::string_view(c.method) != "GET") continue;
    HttpResponse got = handle_preview_request(state_, {"GET", c.target, {}, ""});
    HttpResponse head = handle_preview_request(state_, {"HEAD", c.target, {}, ""});
    EXPECT_EQ(head.status, got.status) << c.target;
    EXPECT_EQ(head.headers, got.headers) << c.target;
  }
  // HEAD on the event route still answers 200 with the stream's content type.
  HttpResponse stream = handle_preview_request(state_, {"HEAD", "/_vorb/preview/events", {}, ""});
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(header(stream, "content-type"), "text/event-stream");
}

// No build has been made: every project path is a 503 notice without a "Back to" link, the root
// has its own wording, and a recorded build error is shown once set.
TEST_F(PreviewRoutes, BeforeAGoodBuildEveryProjectPathIsANoticeWithoutALink) {
  HttpResponse page = get("/p/anything/x");
  EXPECT_EQ(page.status, 503);
  EXPECT_NE(page.body.find("The first build failed or is still running."), std::string::npos);
  EXPECT_EQ(page.body.find("Back to"), std::string::npos);
  EXPECT_EQ(get("/").status, 503);
  EXPECT_NE(get("/").body.find("The first build is still running."), std::string::npos);
  state_->last_error.replace("vorb.toml: broken");
  EXPECT_NE(get("/p/").body.find("vorb.toml: broken"), std::string::npos);
}

// Rendering runs on each request, so the page is read from disk and sanitised when asked, not when
// the build is installed.
TEST_F(PreviewRoutes, AnArticleIsSanitisedWrappedAndResolvedOnEveryRequest) {
  make_build();
  HttpResponse r = get("/p/demo/methods");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(header(r, "content-type"), "text/html; charset=utf-8");
  // The exact policy every rendered page gets.
  EXPECT_EQ(header(r, "content-security-policy"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "
            "'self' data: https:; media-src 'self' https:; frame-src "
            "https://www.youtube-nocookie.com https://www.youtube.com https://player.vimeo.com; "
            "object-src 'none'; base-uri 'none'; frame-ancestors 'self'; form-action 'self'");
  EXPECT_TRUE(r.body.starts_with("<!doctype html>")) << r.body.substr(0, 80);
  EXPECT_NE(r.body.find("Method words."), std::string::npos);
  EXPECT_EQ(r.body.find("alert(1)"), std::string::npos);
  EXPECT_EQ(r.body.find("onclick"), std::string::npos);
  // The reference into its own build becomes a link; the one into "other" finds no page and keeps
  // its span, marked restricted.
  EXPECT_NE(r.body.find("href=\"/p/demo/methods#sec-fit\""), std::string::npos);
  EXPECT_NE(r.body.find("vorb-ref vorb-ref-restricted"), std::string::npos);
  EXPECT_NE(r.body.find("/_vorb/preview/reload.js"), std::string::npos);

  // The root page shows the project's own tier.
  HttpResponse root = get("/p/demo/");
  EXPECT_EQ(root.status, 200);
  // The Internal tier set by make_build is what yields this sentence on the root page.
  EXPECT_NE(root.body.find("Vorb team members can read this"), std::string::npos);

  // A fragment gone from disk: the read's own error, and the way back.
  HttpResponse gone = get("/p/demo/gone");
  // The manifest lists gone.html but no file was written: the answer is 500 with the operating
  // system's read error and a link back.
  EXPECT_EQ(gone.status, 500);
  EXPECT_NE(gone.body.find("No such file or directory"), std::string::npos);
  EXPECT_NE(gone.body.find("Back to Demo Notes"), std::string::npos);
}

TEST_F(PreviewRoutes, NoticesNameWhatIsMissingAndLeadBack) {
  make_build();
  HttpResponse other = get("/p/other/x");
  EXPECT_EQ(other.status, 404);
  EXPECT_NE(other.body.find("This preview only serves `demo`."), std::string::npos);
  EXPECT_NE(other.body.find("href=\"/p/demo/\""), std::string::npos);
  HttpResponse missing = get("/p/demo/figures/plot.svg/");
  EXPECT_NE(missing.body.find("No page or file `figures/plot.svg/` in this build."),
            std::string::npos);
  // The query is dropped before routing, so /console reaches the fallback notice.
  HttpResponse fallback = get("/console?x=1");
  EXPECT_NE(fallback.body.find("Not available in preview"), std::string::npos);
  EXPECT_NE(fallback.body.find("Back to Demo Notes"), std::string::npos);
}

TEST_F(PreviewRoutes, BuildFilesCarryTheirTypeAndSandbox) {
  make_build();
  struct Case {
    const char* path;
    const char* type;
    const char* policy;
    const char* disposition;
  };
  // SVG and HTML assets get a sandbox policy, and HTML is also sent as an attachment; CSV and a
  // file without an extension get neither.
  const Case cases[] = {
      {"figures/plot.svg", "image/svg+xml", "sandbox", "<none>"},
      {"extra/report.html", "text/html; charset=utf-8", "sandbox", "attachment"},
      {"data/table.csv", "text/csv; charset=utf-8", "<none>", "<none>"},
      {"raw", "application/octet-stream", "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    HttpResponse r = get(std::string("/p/demo/") + c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    // An asset comes as a shared body; the test reads it with pread from offset 0 of its
    // descriptor.
    ASSERT_TRUE(r.shared) << c.path;
    EXPECT_EQ(r.shared->size(), 5u) << c.path;
    // Eight zeroed bytes keep the five read bytes followed by a terminator, as EXPECT_STREQ needs.
    char bytes[8] = {};
    EXPECT_EQ(::pread(r.shared->fd(), bytes, sizeof bytes, 0), 5) << c.path;
    EXPECT_STREQ(bytes, "bytes") << c.path;
    EXPECT_EQ(header(r, "content-type"), c.type) << c.path;
    EXPECT_EQ(header(r, "content-security-policy"), c.policy) << c.path;
    EXPECT_EQ(header(r, "content-disposition"), c.disposition) << c.path;
  }
  // A file removed after the build answers 404 with no body, no shared body and no headers.
  fs::remove(dir_ / "assets/data/table.csv");
  HttpResponse unreadable = get("/p/demo/data/table.csv");
  EXPECT_EQ(unreadable.status, 404);
  EXPECT_TRUE(unreadable.body.empty());
  EXPECT_FALSE(unreadable.shared);
  EXPECT_TRUE(unreadable.headers.empty());
  // A folder where a file was is no file to send.
  fs::create_directory(dir_ / "assets/data/table.csv");
  EXPECT_EQ(get("/p/demo/data/table.csv").status, 404);
}

TEST_F(PreviewRoutes, ThemeFilesAndFavicon) {
  // Takes the theme's first file, whatever its name; the "?v=1" query plays no part in the lookup.
  const auto& [name, asset] = *state_->site.theme.files.begin();
  HttpResponse r = get("/_vorb/theme/" + name + "?v=1");
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.shared);
  EXPECT_EQ(r.shared->text(), asset.body);
  // The body points at the theme's own bytes, so serving a theme file copies nothing.
  EXPECT_EQ(r.shared->text().data(), asset.body.data());  // the theme's own, not a copy
  EXPECT_EQ(header(r, "cache-control"), "no-cache");
  HttpResponse icon = get("/favicon.ico");
  EXPECT_EQ(header(icon, "content-type"),
            std::string(site::favicon_asset(state_->site).content_type));
  EXPECT_EQ(header(icon, "cache-control"), "<none>");
}

TEST_F(PreviewRoutes, ThemeFormSetsTheCookieAndGoesBackOnlyToALocalPath) {
  struct Case {
    const char* body;
    const char* location;
    const char* cookie;
  };
  // An empty value with Max-Age=0, which clears the cookie.
  const char* kRemove = "vorb_theme=; Path=/; Max-Age=0; SameSite=Lax";
  // "dark" and "light" set a cookie for 31536000 seconds (365 × 86400). "system", an empty theme
  // and "Dark" (case counts) clear it. A return that is relative, starts "//", or decodes to a
  // backslash, tab or CR LF falls back to "/". A "+" decodes to a space, sent back as %20.
  const Case cases[] = {
      {"theme=dark&return=%2Fp%2Fdemo%2Fmethods", "/p/demo/methods",
       "vorb_theme=dark; Path=/; Max-Age=31536000; SameSite=Lax"},
      {"theme=light", "/", "vorb_theme=light; Path=/; Max-Age=31536000; SameSite=Lax"},
      {"theme=system&return=/", "/", kRemove},
      {"theme=Dark&return=/a", "/a", kRemove},
      {"theme=&return=", "/", kRemove},
      {"theme=dark&return=p/x", "/", nullptr},
      {"theme=dark&return=//evil.example", "/", nullptr},
      {"theme=dark&return=/a%5Cb", "/", nullptr},
      {"theme=dark&return=/a%09b", "/", nullptr},
      {"theme=dark&return=/a%0D%0ASet-Cookie:x", "/", nullptr},
      {"theme=dark&return=/a+b&other=1", "/a%20b", nullptr},
      // The page's path comes percent-encoded and goes back so; raw text is encoded.
      {"theme=dark&return=%2Fp%2Fdemo%2Fc%2523d", "/p/demo/c%23d", nullptr},
      {"theme=dark&return=/p/d%C3%A9j%C3%A0%20vu%22%3C%3E", "/p/d%C3%A9j%C3%A0%20vu%22%3C%3E",
       nullptr},
  };
  for (const auto& c : cases) {
    HttpResponse r = post_form(c.body);
    EXPECT_EQ(r.status, 303) << c.body;
    EXPECT_EQ(header(r, "location"), c.location) << c.body;
    if (c.cookie) {
      EXPECT_EQ(header(r, "set-cookie"), c.cookie) << c.body;
    }
  }
  // A body that is not form-encoded gets 415; a missing theme or a repeated one gets 422, and the
  // repeated one sets no cookie.
  EXPECT_EQ(post_form("theme=dark", "text/plain").status, 415);
  EXPECT_EQ(post_form("return=/").status, 422);
  EXPECT_EQ(post_form("theme=dark&theme=light").status, 422);
  EXPECT_EQ(header(post_form("theme=dark&theme=light"), "set-cookie"), "<none>");
}

// With no cookie the theme is System.
TEST(PreviewChrome, OnlyTheFirstThemeEntryOfTheFirstHeaderThatHasOneCounts) {
  using Theme = site::ThemeChoice;
  struct Case {
    std::vector<std::string> cookies;
    Theme theme;
  };
  // Only the first vorb_theme entry of a header counts, so "blue" wins over a later "dark" and
  // yields System. Names are matched exactly, with no space around "=". A header whose value has a
  // control byte is skipped, so the second header's "light" applies.
  const Case cases[] = {
      {{}, Theme::System},
      {{"a=1; vorb_theme=dark"}, Theme::Dark},
      {{"a=1", "vorb_theme=light"}, Theme::Light},
      {{"vorb_theme=blue; vorb_theme=dark"}, Theme::System},
      {{"vorb_theme=Dark"}, Theme::System},
      {{"vorb_theme = dark"}, Theme::System},
      {{"vorb_theme=dark\x01", "vorb_theme=light"}, Theme::Light},
  };
  for (const auto& c : cases) {
    HttpRequest request{"GET", "/", {}, ""};
    for (const auto& value : c.cookies) request.headers.emplace_back("Cookie", value);
    site::ChromeContext chrome = read_chrome_context(request, "/p/x/");
    EXPECT_EQ(chrome.theme, c.theme) << ::testing::PrintToString(c.cookies);
    EXPECT_EQ(chrome.path, "/p/x/");
  }
}

// Without a build or an error the first event is "ok" with empty data.
TEST_F(PreviewRoutes, EventStreamsStartWithTheLastOutcomeThenFollowTheNotices) {
  HttpResponse ok = get("/_vorb/preview/events");
  ASSERT_TRUE(ok.stream);
  EXPECT_EQ(header(ok, "content-type"), "text/event-stream");
  EXPECT_EQ(header(ok, "cache-control"), "no-cache");
  EXPECT_EQ(ok.stream->first_event, "event: ok\ndata: \n\n");
  state_->events->send({.kind = BuildNotice::Kind::Building});
  // A zero wait still returns the notice sent above, since it is already queued for this receiver.
  auto next = ok.stream->receiver.recv_for(std::chrono::milliseconds(0));
  ASSERT_TRUE(next.value);
  EXPECT_EQ(notice_event(*next.value), "event: building\ndata: \n\n");

  // A recorded error with a line break becomes one data line per line in the first event.
  state_->last_error.replace("first line\nsecond line");
  EXPECT_EQ(get("/_vorb/preview/events").stream->first_event,
            "event: build-error\ndata: first line\ndata: second line\n\n");
  // A reload notice gives two events: "reload", then "build" carrying the new build's digest.
  EXPECT_EQ(notice_event({BuildNotice::Kind::Reload, {}, "d1"}),
            "event: reload\ndata: \n\nevent: build\ndata: d1\n\n");
  EXPECT_EQ(notice_event({.kind = BuildNotice::Kind::BuildError, .error = "a\n\nb"}),
            "event: build-error\ndata: a\ndata: \ndata: b\n\n");
  // An event source ends a line at CR LF, CR or LF: each is a line break of the data, so no text
  // of an error can start a field or an event of its own.
  EXPECT_EQ(format_event("build-error", "kind `x\revent: reload\rdata: y\r\r` is\r\nunknown\n\r"),
            "event: build-error\ndata: kind `x\ndata: event: reload\ndata: data: y\ndata: \n"
            "data: ` is\ndata: unknown\ndata: \ndata: \n\n");
}

// Pages and notices tell the reload script the build they show, and a stream starts with the build
// pages show now, so that a tab that was away reloads when they differ. Two builds of the same
// files in other folders are the same build; a changed page is another.
TEST_F(PreviewRoutes, PagesAndStreamsNameTheBuildTheyShow) {
  // Before any build the build parameter is empty.
  EXPECT_NE(get("/p/demo/").body.find("src=\"/_vorb/preview/reload.js?build=\""),
            std::string::npos);  // no build yet: any build is news
  make_build();
  const std::string digest = current_build(*state_)->digest;
  EXPECT_EQ(digest.size(), 32u);
  const std::string tag = "src=\"/_vorb/preview/reload.js?build=" + digest + "\"";
  // The missing page /p/demo/nothing is a notice, yet it names the build as well.
  for (const char* target : {"/p/demo/", "/p/demo/methods", "/p/demo/nothing"}) {
    EXPECT_NE(get(target).body.find(tag), std::string::npos) << target;
  }
  // With a build, a new stream follows "ok" with a "build" event of the current digest.
  EXPECT_EQ(get("/_vorb/preview/events").stream->first_event,
            "event: ok\ndata: \n\nevent: build\ndata: " + digest + "\n\n");

  const core::Manifest& manifest = current_build(*state_)->manifest;
  base::TestDir copy("preview-copy");
  // A copy in another folder, or a manifest with a commit hash set, gives the same digest; a
  // changed page fragment or a changed title gives another.
  fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
  EXPECT_EQ(PreviewBuild(manifest, copy.path()).digest, digest);
  core::Manifest committed = manifest;
  committed.git_sha = "abc";
  EXPECT_EQ(PreviewBuild(committed, copy.path()).digest, digest);
  copy.write("pages/methods.html", "<p>Changed.</p>");
  EXPECT_NE(PreviewBuild(manifest, copy.path()).digest, digest);
  core::Manifest retitled = manifest;
  retitled.title = "Other";
  EXPECT_NE(PreviewBuild(retitled, dir_.path()).digest, digest);
}

TEST(PreviewReloadScript, IsAFixedModuleWithCrLfLines) {
  std::string_view script = reload_script();
  EXPECT_TRUE(script.starts_with(
      "// Injected by `vorb preview` only: reloads after a rebuild and shows build errors.\r\n"));
  // Every line feed in the script must follow a carriage return; the check stops at the first that
  // does not.
  for (size_t i = script.find('\n'); i != std::string_view::npos; i = script.find('\n', i + 1)) {
    ASSERT_EQ(script[i - 1], '\r') << "line feed at " << i;
  }
}

TEST(PreviewRefs, OnlyPagesOfThisBuildResolve) {
  core::Manifest manifest;
  manifest.project = "demo";
  manifest.pages = {page("", "index.html", "Home"), page("methods", "methods.html", "Methods")};
  manifest.pages[1].info.sections.push_back({"sec-fit", "Fitting", 2, "2.1"});
  // The page index roots this build's pages at "/p/demo/".
  site::PageIndex pages(manifest, "/p/demo/");
  // The project name alone resolves to the build's root.
  auto root = resolve_preview_ref(pages, "demo");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->href, "/p/demo/");
  auto section = resolve_preview_ref(pages, "demo/methods#sec-fit");
  ASSERT_TRUE(section);
  EXPECT_EQ(section->href, "/p/demo/methods#sec-fit");
  // A section's title joins the page title, the section number and its heading.
  EXPECT_EQ(section->title, "Methods › 2.1 Fitting");
  // Another project, an unknown page and a project name differing in case all resolve to nothing.
  EXPECT_FALSE(resolve_preview_ref(pages, "other/methods"));
  EXPECT_FALSE(resolve_preview_ref(pages, "demo/missing"));
  EXPECT_FALSE(resolve_preview_ref(pages, "Demo/methods"));
}

TEST(PreviewBuildNames, NeverRepeatEvenWhenTheClockDoes) {
  struct Case {
    std::uint64_t now, last, want;
  };
  // The expected value is the larger of now and last + 1: (1000, 1000) gives 1001, and (5, 1000)
  // gives 1001 although the clock went back.
  const Case cases[] = {
      {1000, 0, 1000}, {1000, 999, 1000}, {1000, 1000, 1001}, {5, 1000, 1001}, {0, 0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(next_build_ms(c.now, c.last), c.want) << c.now << " " << c.last;
}

TEST(PreviewTargets, AbsoluteFormIsRoutedByItsPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/p/demo/x?y=1", "/p/demo/x"},
      {"http://127.0.0.1:4848/p/demo/x", "/p/demo/x"},
      {"HTTP://localhost:4848/p/demo/?q", "/p/demo/"},
      {"https://h", "/"},
      {"http://h?x", "/"},
      {"?x", "/"},
      {"ftp://h/p/demo/", "ftp://h/p/demo/"},
      {"/p/http://h/x", "/p/http://h/x"},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(target_path(target), path) << target;
}

TEST(PreviewHosts, OnlyTheLoopbackNamesOnALoopbackAddress) {
  using Hosts = std::vector<std::string>;
  auto hosts = [](const char* address) { return accepted_hosts(*parse_socket_address(address)); };
  // A loopback address gives the three loopback names on its port.
  EXPECT_EQ(hosts("127.0.0.1:4848"), (Hosts{"127.0.0.1:4848", "localhost:4848", "[::1]:4848"}));
  EXPECT_EQ(hosts("[::1]:80"), (Hosts{"127.0.0.1:80", "localhost:80", "[::1]:80"}));
  EXPECT_EQ(hosts("127.0.0.2:80"),
            (Hosts{"127.0.0.1:80", "localhost:80", "[::1]:80", "127.0.0.2:80"}));
  // A wildcard address gives no accepted host.
  EXPECT_EQ(hosts("0.0.0.0:80"), Hosts{});
  EXPECT_EQ(hosts("[::]:80"), Hosts{});
}

TEST_F(PreviewRoutes, OnlyPagesOfThePreviewsOwnOriginGetAnEventStream) {
  state_->accepted_hosts = {"127.0.0.1:4848", "localhost:4848", "[::1]:4848"};
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Headers headers;
    int status;
  };
  const Case cases[] = {
      {{}, 200},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Referer", "http://127.0.0.1:4848/p/demo/"}}, 200},
      {{{"Sec-Fetch-Site", "none"}}, 200},
      {{{"Origin", "http://127.0.0.1:4848"}}, 200},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "http://localhost:4848"}}, 403},  // not the origin the request names
      {{{"Origin", "null"}}, 403},
      {{{"Sec-Fetch-Site", "cross-site"}}, 403},  // an <img> or <script> of another site
      {{{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:8000"}}, 403},
      {{{"Sec-Fetch-Site", "same-site"}}, 403},
      {{{"Referer", "http://127.0.0.1:48480/"}}, 403},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
  };
  for (const Case& c : cases) {
    Headers headers = c.headers;
    headers.emplace_back("Host", "127.0.0.1:4848");
    HttpResponse answer = get("/_vorb/preview/events", headers);
    EXPECT_EQ(answer.status, c.status) << ::testing::PrintToString(c.headers);
    EXPECT_EQ(answer.stream.has_value(), c.status == 200);
  }
}

TEST(PreviewAddress, HostAndPortMustFormASocketAddress) {
  struct Case {
    const char* text;
    const char* display;  // nullptr: refused
  };
  const Case cases[] = {
      {"127.0.0.1:4848", "127.0.0.1:4848"},
      {"0.0.0.0:0", "0.0.0.0:0"},
      {"[::1]:4848", "[::1]:4848"},
      {"[0:0::1]:80", "[::1]:80"},
      {"localhost:4848", nullptr},
      {"::1:4848", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:", nullptr},
      {"[::1]4848", nullptr},
      {"1.2.3:80", nullptr},
  };
  for (const auto& c : cases) {
    auto address = parse_socket_address(c.text);
    if (c.display == nullptr) {
      EXPECT_FALSE(address) << c.text;
    } else {
      ASSERT_TRUE(address) << c.text;
      EXPECT_EQ(address->display(), c.display);
    }
  }
  // Up to ten ports from the given one, fewer near the top of the range: 65530 gives 65530 to
  // 65535, six ports.
  EXPECT_EQ(port_candidates(4848).size(), 10u);
  EXPECT_EQ(port_candidates(4848).back(), 4857);
  EXPECT_EQ(port_candidates(65530).size(), 6u);
  EXPECT_EQ(port_candidates(65535), std::vector<std::uint16_t>{65535});
}

}  // namespace
}  // namespace vorb::cli
