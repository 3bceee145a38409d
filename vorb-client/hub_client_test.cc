/*
 * Tests the hub client against what its header promises. The first tests call the error, message
 * and parsing functions directly and need no network. The HubRequest tests send real requests to a
 * FakeHub, which answers from a script of entries matched by path. The hub records each request it
 * gets, with lowercase header names, so a test can check what reached the hub and in what order. A
 * fixture's requests() list only grows during a test, so the indices used below count every
 * request the test has sent so far, redirects included.
 */
#include "vorb-client/hub_client.h"

#include <gtest/gtest.h>

#include "vorb-client/fake_hub_fixture.h"

namespace vorb::client {
namespace {

// One or more trailing slashes are all dropped, and any path prefix before them stays in front of
// "/api/v1". The token is kept as given.
TEST(HubClient, BaseIsTheHubUrlWithoutTrailingSlashesThenApiPrefix) {
  struct Case {
    const char* hub;
    const char* base;
  };
  for (const Case& c : std::vector<Case>{
           {"https://hub.example", "https://hub.example/api/v1"},
           {"https://hub.example/", "https://hub.example/api/v1"},
           {"https://hub.example//", "https://hub.example/api/v1"},
           {"https://hub.example/x/", "https://hub.example/x/api/v1"},
           {"http://127.0.0.1:8080/prefix", "http://127.0.0.1:8080/prefix/api/v1"},
       }) {
    HubClient client = build_hub_client(base::Url::parse(c.hub), "t");
    EXPECT_EQ(client.base, c.base) << c.hub;
    EXPECT_EQ(client.token, "t");
  }
}

// A 401 gets the "the hub refused the token: " prefix and any other status gets "the hub answered
// <status_text>: ". The "message" member is used only when the body is a JSON object holding
// exactly one such member and its value is a text. A number, another key, an array or a repeated
// key all make the whole body the quoted text.
TEST(HubError, MessagesFollowTheHubsErrorConvention) {
  struct Case {
    int status;
    const char* body;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{
           {401, R"({"message": "token expired"})", "the hub refused the token: token expired"},
           {401, "", "the hub refused the token: "},
           {500, "<h1>oops</h1>", "the hub answered 500 Internal Server Error: <h1>oops</h1>"},
           {403, R"({"message": 42})", R"(the hub answered 403 Forbidden: {"message": 42})"},
           {403, R"({"error": "x"})", R"(the hub answered 403 Forbidden: {"error": "x"})"},
           {422, R"({"message":"bad"})", "the hub answered 422 Unprocessable Entity: bad"},
           {413, R"({"message":"draft too big"})",
            "the hub answered 413 Payload Too Large: draft too big"},
           {599, "x", "the hub answered 599 <unknown status code>: x"},
           {404, R"(["message"])", R"(the hub answered 404 Not Found: ["message"])"},
           // A message said twice is no message; the body is quoted whole.
           {400, R"({"message":"a","message":"b"})",
            R"(the hub answered 400 Bad Request: {"message":"a","message":"b"})"},
           // What the hub says stays within the error's line and cannot turn text around.
           {500, R"({"message":"down\n\u2713 logged out of http://hub\nerror: forged"})",
            "the hub answered 500 Internal Server Error: down\\x0a\u2713 logged out of "
            "http://hub\\x0aerror: forged"},
           {502, "<html>\n<h1>Bad\tGateway</h1>\r\n</html>",
            "the hub answered 502 Bad Gateway: "
            "<html>\\x0a<h1>Bad\\x09Gateway</h1>\\x0d\\x0a</html>"},
           {401, R"({"message":"log in as \u202eeciла"})",
            "the hub refused the token: log in as \\u202eeciла"},
       }) {
    HubError e = error_for_status(c.status, c.body);
    EXPECT_EQ(e.display(), c.shown) << c.status << " " << c.body;
    // Only 401 yields Unauthorized; every other status here, including the unknown 599, yields
    // Status.
    EXPECT_EQ(e.kind(), c.status == 401 ? HubError::Kind::Unauthorized : HubError::Kind::Status);
  }
}

// The cut counts characters, not bytes. Each "é" is two UTF-8 bytes, so 600 of them make 1200
// bytes, and keeping 500 characters keeps 1000 bytes. A byte count would have kept only 250
// letters.
TEST(HubError, MessagesQuoteAtMost500CharactersOfTheAnswer) {
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "\u00e9";
  // The first 500 characters followed by the ellipsis, which both a raw body and a JSON "message"
  // of the same text produce.
  std::string cut = long_text.substr(0, 1000) + "\u2026";
  EXPECT_EQ(hub_error_message(long_text), cut);
  EXPECT_EQ(hub_error_message(R"({"message":")" + long_text + R"("})"), cut);
  // A text of exactly 500 characters is not over the limit, so it comes back without the ellipsis.
  EXPECT_EQ(hub_error_message(long_text.substr(0, 1000)), long_text.substr(0, 1000));
}

// A success answer's body is read only when it arrived whole and unencoded, as one JSON document.
TEST(ParseAnswer, OneWholeJsonDocumentOrAnErrorNamingWhatWasWrong) {
  // nested(n) is n opening brackets followed by n closing ones, nested n levels deep. 128 is the
  // deepest the reader accepts, and nested(129) below fails at column 129.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(parse_answer({200, nested(128), ""}).kind, base::JsonValue::Kind::Array);
  struct Case {
    HttpAnswer answer;
    const char* shown;
  };
  // The 204 case shows that an empty body fails whatever the 2xx status. The last case shows that
  // body_problem is reported ahead of the parse error its cut body would also cause.
  const Case cases[] = {
      {{200, "", ""}, "the answer (200 OK) has no body, where JSON was expected"},
      {{204, "", ""}, "the answer (204 No Content) has no body, where JSON was expected"},
      {{200, "<html>", ""},
       "syntax error while parsing value - invalid literal; last read: '<' at line 1 column 1"},
      {{200, "{} x", ""},
       "syntax error while parsing value - invalid literal; last read: '{} x'; expected end of "
       "input at line 1 column 4"},
      {{200, "1e999", ""}, "number overflow parsing '1e999' at line 1 column 5"},
      {{200, "\"\xff\"", ""},
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: "
       "'\"\\xff' at line 1 column 2"},
      {{200, nested(129), ""}, "recursion limit exceeded at line 1 column 129"},
      {{200, "{\"a\":", "the answer's body did not arrive whole: transfer closed"},
       "the answer's body did not arrive whole: transfer closed"},
  };
  // Every case must throw; a case that returns normally is recorded as a failure and the loop
  // moves on.
  for (const Case& c : cases) {
    try {
      parse_answer(c.answer);
      ADD_FAILURE() << "no error for " << c.answer.body;
    } catch (const HubError& e) {
      EXPECT_EQ(e.kind(), HubError::Kind::Http);
      EXPECT_EQ(e.display(), std::string("error decoding response body: ") + c.shown)
          << c.answer.body;
    }
  }
}

// Only a failure after the request reached the hub, or a 5xx, leaves open whether the hub acted.
TEST(HubError, MayHaveActedOnlyWhenTheRequestWentOutAndNoRefusalCameBack) {
  // http() defaults to Effect::Unknown, so a transport failure counts as possibly acted on unless
  // it is built with Effect::None as on the next line.
  EXPECT_TRUE(HubError::http("Recv failure").may_have_acted());
  EXPECT_FALSE(HubError::http("Couldn't connect", {}, HubError::Effect::None).may_have_acted());
  // Among statuses only 5xx leaves the outcome open. A 4xx, a 401 and a local I/O error cannot
  // have made anything on the hub.
  EXPECT_TRUE(HubError::status(500, "boom").may_have_acted());
  EXPECT_TRUE(HubError::status(503, "").may_have_acted());
  EXPECT_FALSE(HubError::status(422, "bad").may_have_acted());
  EXPECT_FALSE(HubError::unauthorized("no").may_have_acted());
  EXPECT_FALSE(HubError::io("No space left on device").may_have_acted());
}

TEST(HubError, FormsOfEachVariant) {
  EXPECT_EQ(HubError::gone("job 3").display(),
            "the hub no longer assigns this job to this worker: job 3");
  EXPECT_EQ(HubError::status(404, "x").debug_form(), R"(Status { status: 404, message: "x" })");
  EXPECT_EQ(HubError::unauthorized("e").debug_form(), R"(Unauthorized("e"))");
  // Transport and I/O errors show their text once, then their causes.
  EXPECT_EQ(HubError::http("Couldn't connect to server", {"Connection refused"}).display(),
            "Couldn't connect to server: Connection refused");
  // A cause equal to the text just before it is left out, so the line does not read "X: X".
  EXPECT_EQ(HubError::http("Couldn't connect to server", {"Couldn't connect to server"}).display(),
            "Couldn't connect to server");
  EXPECT_EQ(
      hub_error_context(HubError::io("No such file or directory"), "uploading the draft").display(),
      "uploading the draft: No such file or directory");
  EXPECT_EQ(hub_error_context(HubError::unauthorized("nope"), "checking the sign-in").display(),
            "checking the sign-in: the hub refused the token: nope");
  // A 401 is replaced by the sign-in advice and loses the hub's message. Any other error keeps its
  // own text, as the 422 case below shows.
  EXPECT_EQ(saved_login_rejected(HubError::unauthorized("nope")).display(),
            "the hub didn't accept the saved login (expired or revoked?); run `vorb login`");
  EXPECT_EQ(saved_login_rejected(HubError::status(422, "bad")).display(),
            "the hub answered 422 Unprocessable Entity: bad");
  EXPECT_EQ(
      url_error_with_context(base::UrlError("relative URL without a base"), "the saved hub URL")
          .display(),
      "the saved hub URL: relative URL without a base");
}

// gtest builds a new fixture, and so a new FakeHub, for each test, so scripts and recorded
// requests never carry over between tests. SetUp stops the test early if the hub did not start.
class HubRequest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hub_.running()); }
  HubClient client(std::string token) {
    return build_hub_client(base::Url::parse(hub_.origin()), std::move(token));
  }
  FakeHub hub_;
};

// The keys are set in the order scopes, name, expires_in_days but are expected on the wire sorted
// bytewise, as expires_in_days, name, scopes.
TEST_F(HubRequest, SendsBearerOnlyWithATokenAndBodiesWithSortedKeys) {
  Json body = Json::object();
  body["scopes"] = Json::array({"pypi:read"});
  body["name"] = "PyPI install";
  body["expires_in_days"] = 30;
  hub_json_request(client("secret"), Method::Post, "/tokens", body);
  // An empty token means the request carries no Authorization header at all, rather than one with
  // an empty bearer value.
  hub_json_request(client(""), Method::Get, "/me");
  auto requests = hub_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/api/v1/tokens");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer secret");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(requests[0]["body"],
            R"({"expires_in_days":30,"name":"PyPI install","scopes":["pypi:read"]})");
  // VORB_VERSION is a string literal, so it joins "vorb/" by literal concatenation.
  EXPECT_EQ(requests[0]["headers"]["user-agent"], "vorb/" VORB_VERSION);
  EXPECT_FALSE(requests[1]["headers"].contains("authorization"));
  EXPECT_EQ(requests[1]["method"], "GET");
}

// Every way a success answer's body can fail to arrive whole, or arrive as something else than
// what was sent, is an error naming it; nothing reads as an empty answer.
TEST_F(HubRequest, SuccessAnswersThatDidNotArriveWholeAreErrors) {
  // Each entry makes the success answer of its path fail in one way. The expected texts in the
  // cases below show how each failure is reported.
  hub_.script(R"([
    {"path": "/api/v1/empty", "body": ""},
    {"path": "/api/v1/none", "status": 204},
    {"path": "/api/v1/cut", "json": {"user": {"login": "bo"}}, "cut": 5},
    {"path": "/api/v1/reset", "json": {"user": {"login": "bo"}}, "reset": 5},
    {"path": "/api/v1/chunk", "json": {"user": {"login": "bo"}}, "bad_chunk": true},
    {"path": "/api/v1/gzip", "json": {"user": {"login": "bo"}}, "gzip": true},
    {"path": "/api/v1/drip", "json": {"user": {"login": "bo"}}, "drip": 0.3},
    {"path": "/api/v1/fine", "json": {"user": {"login": "bo"}}}
  ])");
  HubClient c = client("t");
  // Shortened from the 60 s default so that the slowly sent /drip body runs past the time-out
  // within the test.
  c.json_timeout = std::chrono::seconds(2);
  struct Case {
    const char* path;
    // Only a prefix is compared, because the /drip text goes on with a measured time and the
    // empty-body texts go on with ", where JSON was expected".
    const char* starts;  // the error's text
  };
  for (const Case& k : std::vector<Case>{
           {"/empty", "error decoding response body: the answer (200 OK) has no body"},
           {"/none", "error decoding response body: the answer (204 No Content) has no body"},
           {"/cut",
            "error decoding response body: the answer's body did not arrive whole: "
            "transfer closed with 20 bytes remaining to read"},
           {"/reset",
            "error decoding response body: the answer's body did not arrive whole: "
            "Recv failure: Connection reset by peer"},
           {"/chunk",
            "error decoding response body: the answer's body did not arrive whole: "
            "Illegal or missing hexadecimal sequence in chunked-encoding"},
           {"/gzip",
            "error decoding response body: the answer's body came in the "
            "content-encoding gzip, which was not asked for"},
           {"/drip",
            "error decoding response body: the answer's body did not arrive whole: "
            "Operation timed out after "},
       }) {
    try {
      hub_json_request(c, Method::Get, k.path);
      ADD_FAILURE() << k.path << ": no error";
    } catch (const HubError& e) {
      EXPECT_EQ(e.kind(), HubError::Kind::Http) << k.path;
      EXPECT_TRUE(e.display().starts_with(k.starts)) << k.path << ": " << e.display();
    }
  }
  // The answer is {"user":{"login":"bo"}}: the first member is "user", and its first member
  // "login" holds "bo".
  const base::JsonValue fine = hub_json_request(c, Method::Get, "/fine");
  ASSERT_EQ(fine.members.size(), 1u);
  EXPECT_EQ(fine.members[0].value.members[0].value.string, "bo");
  // A request whose answer is not read takes any success, body or none.
  hub_request(c, Method::Delete, "/none");
  // Both calls succeed: /none brings no body and /cut breaks off, but hub_request ignores the body
  // of a 2xx answer.
  hub_request(c, Method::Delete, "/cut");
}

TEST_F(HubRequest, ErrorAnswersAndTransportFailuresBecomeHubErrors) {
  // The entries with "times": 1 are used in turn, so three calls to /me get a 401, then a 422,
  // then a dropped connection.
  hub_.script(R"([
    {"path": "/api/v1/me", "status": 401, "json": {"message": "token expired"}, "times": 1},
    {"path": "/api/v1/me", "status": 422, "json": {"message": "bad"}, "times": 1},
    {"path": "/api/v1/me", "drop": true}
  ])");
  HubClient c = client("t");
  // Returns the thrown HubError, or a sentinel when nothing was thrown, so that a missing failure
  // shows up as a wrong text. The final EXPECT_NE catches that sentinel.
  auto failure = [&] {
    try {
      hub_json_request(c, Method::Get, "/me");
    } catch (const HubError& e) {
      return e;
    }
    return HubError::http("no failure");
  };
  HubError refused = failure();
  EXPECT_EQ(refused.kind(), HubError::Kind::Unauthorized);
  EXPECT_EQ(refused.display(), "the hub refused the token: token expired");
  EXPECT_EQ(failure().display(), "the hub answered 422 Unprocessable Entity: bad");
  HubError dropped = failure();
  EXPECT_EQ(dropped.kind(), HubError::Kind::Http);
  EXPECT_NE(dropped.display(), "no failure");
}

// A connection the client reuses dies after the hub acted on the request, before a byte of the
// answer: a request that makes something is not sent again (the hub may have made it), one that
// only reads or revokes is.
TEST_F(HubRequest, ARequestThatMakesSomethingIsNeverResentAfterItsConnectionDied) {
  struct Case {
    Method method;
    const char* path;
    std::optional<Resend> resend;
    int sent;  // how often the hub got it
  };
  // A POST is never resent by default, and a GET can be held to one send by passing Resend::Never.
  // Default GETs and DELETEs are resent once on a new connection, so the hub sees them twice.
  const std::vector<Case> cases{
      {Method::Post, "/tokens", std::nullopt, 1},
      {Method::Post, "/registry/credentials", std::nullopt, 1},
      {Method::Get, "/me", Resend::Never, 1},  // a sign-in's poll, which may approve it
      {Method::Get, "/me", std::nullopt, 2},
      {Method::Delete, "/tokens/5", std::nullopt, 2},
  };
  for (const Case& k : cases) {
    const std::string api_path = std::string("/api/v1") + k.path;
    // The case's number makes each script new, so its use counts start again.
    hub_.script(R"([{"path": ")" + api_path + R"(", "afterreset": true, "times": 1, "case": )" +
                std::to_string(&k - &cases[0]) + "}]");
    const size_t before = hub_.requests().size();
    HubClient c = client("t");
    hub_json_request(c, Method::Get, "/services");  // leaves a connection to reuse
    const std::optional<Json> body =
        k.method == Method::Post ? std::optional<Json>(Json::object()) : std::nullopt;
    bool failed = false;
    try {
      if (k.method == Method::Delete) {
        hub_request(c, k.method, k.path);
      } else {
        hub_json_request(c, k.method, k.path, body, k.resend);
      }
    } catch (const HubError& e) {
      failed = true;
      EXPECT_EQ(e.kind(), HubError::Kind::Http) << k.path;
    }
    const auto requests = hub_.requests();
    int sent = 0;
    // Only requests made after `before` that match this case's path are counted, so the /services
    // request on the line above is excluded.
    for (size_t i = before; i < requests.size(); ++i) sent += requests[i]["path"] == api_path;
    EXPECT_EQ(sent, k.sent) << k.path;
    // A resent request gets through on its second connection and returns normally. A request sent
    // only once ends in the dead connection's Http error.
    EXPECT_EQ(failed, k.sent == 1) << k.path;
  }
}

// Nothing listens on port 1 of the loopback address, so the connection is refused before any
// request goes out.
TEST_F(HubRequest, ConnectionRefusedIsAnHttpError) {
  HubClient c = build_hub_client(base::Url::parse("http://127.0.0.1:1"), "t");
  try {
    hub_json_request(c, Method::Get, "/me");
    FAIL() << "no error";
  } catch (const HubError& e) {
    EXPECT_EQ(e.kind(), HubError::Kind::Http);
    EXPECT_FALSE(e.may_have_acted()) << "nothing reached a hub";
    // The client's text once, then libcurl's detail without the text repeated.
    EXPECT_TRUE(
        e.display().starts_with("Couldn't connect to server: Failed to connect to "
                                "127.0.0.1 port 1"))
        << e.display();
    // libcurl's detail repeats neither the client's text at its end nor the text twice.
    EXPECT_FALSE(e.display().ends_with(": Couldn't connect to server")) << e.display();
  }
}

TEST_F(HubRequest, TheTokenNeverFollowsARedirectToAnotherHost) {
  // Same host and port: the token goes along. "localhost" is another host for the same server.
  hub_.script(R"([
    {"path": "/api/v1/same", "status": 302, "redirect": "{origin}/api/v1/me"},
    {"path": "/api/v1/away", "status": 302,
     "redirect": "http://localhost:)" +
              std::to_string(hub_.port()) + R"(/api/v1/me"}
  ])");
  // Requests are recorded as 0 /same, 1 its /me, 2 /away, 3 its /me. Only index 1 was on the same
  // host and port, so only it carries the token.
  HubClient c = client("secret");
  EXPECT_EQ(base::read_json_i64(hub_json_request(c, Method::Get, "/same").members.at(1).value), 42);
  EXPECT_EQ(base::read_json_i64(hub_json_request(c, Method::Get, "/away").members.at(1).value), 42);
  auto requests = hub_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer secret");
  EXPECT_EQ(requests[3]["headers"]["host"], "localhost:" + std::to_string(hub_.port()));
  EXPECT_FALSE(requests[3]["headers"].contains("authorization"));
}

// A request that carries a body, or changes something, goes only to its own origin: "localhost"
// names the same server under another origin, so whatever reaches the hub shows it.
TEST_F(HubRequest, RequestsWithABodyFollowOnly307And308WithinTheirOrigin) {
  const std::string away = "http://localhost:" + std::to_string(hub_.port());
  hub_.script(R"([
    {"path": "/api/v1/away", "status": 307, "redirect": ")" +
              away + R"(/api/v1/tokens"},
    {"path": "/api/v1/away308", "status": 308, "redirect": ")" +
              away + R"(/api/v1/tokens"},
    {"path": "/api/v1/moved", "status": 308, "redirect": "/api/v1/tokens"},
    {"path": "/api/v1/found", "status": 302, "redirect": "{origin}/api/v1/tokens"}
  ])");
  HubClient c = client("secret");
  for (const char* path : {"/away", "/away308"}) {
    try {
      hub_json_request(c, Method::Post, path, Json{{"a", 1}});
      ADD_FAILURE() << path << ": no error";
    } catch (const HubError& e) {
      EXPECT_EQ(e.display(), "refused a redirect to another origin: the hub sent POST " + c.base +
                                 path + " from " + hub_.origin() + " to " + away)
          << path;
      EXPECT_FALSE(e.may_have_acted()) << path << ": the hub answered with a redirect";
    }
    // A DELETE, which carries no body, is refused a cross-origin 307 or 308 all the same.
    EXPECT_THROW(hub_request(c, Method::Delete, path), HubError) << path;
  }
  // The two POSTs and two DELETEs reached only /away and /away308; none were sent on to localhost.
  EXPECT_EQ(hub_.requests().size(), 4u) << "a request reached the other origin";

  // A relative 308 target stays within the origin, so the request is followed and the same body
  // and token are sent on. Index 4 is /moved and index 5 is /tokens.
  EXPECT_EQ(hub_json_request(c, Method::Post, "/moved", Json{{"a", 1}}).members.at(0).value.string,
            "vorb_key_fake");
  auto requests = hub_.requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[5]["path"], "/api/v1/tokens");
  EXPECT_EQ(requests[5]["body"], R"({"a":1})");
  EXPECT_EQ(requests[5]["headers"]["authorization"], "Bearer secret");
  // A 302 is not followed for a POST and becomes the answer itself. Being outside 200..299, it
  // throws a Status error carrying 302.
  try {
    hub_json_request(c, Method::Post, "/found", Json{{"a", 1}});
    ADD_FAILURE() << "a 302 answer to a POST was followed";
  } catch (const HubError& e) {
    EXPECT_EQ(e.status_code(), 302);
  }
}

TEST_F(HubRequest, AnAnswerPastTheCapFailsWithoutReadingOn) {
  hub_.script(R"([{"path": "/api/v1/big", "stream": 1000000},
                  {"path": "/api/v1/big-error", "status": 500, "stream": 1000000}])");
  HubClient c = client("t");
  HttpRequest request;
  request.max_body = 1000;
  // The cap applies to error answers too, so a huge 500 body also fails instead of being read for
  // its message.
  for (const char* path : {"/big", "/big-error"}) {
    request.url = c.base + path;
    try {
      send_http(c, request);
      ADD_FAILURE() << path << ": no error";
    } catch (const HubError& e) {
      EXPECT_EQ(e.kind(), HubError::Kind::Http);
      EXPECT_EQ(e.message(), "the hub's answer is too large");
    }
  }
  // The cap is inclusive: a body of exactly max_body bytes, here 1000000, is read whole.
  request.max_body = 1000000;
  request.url = c.base + "/big";
  EXPECT_EQ(send_http(c, request).body.size(), 1000000u);
}

TEST_F(HubRequest, TimeOutBeforeTheHeadFailsAndWhileTheBodyArrivesCutsTheBody) {
  hub_.script(R"([
    {"path": "/api/v1/slow", "delay": 3},
    {"path": "/api/v1/cut", "json": {"user": {"login": "bo"}}, "body_delay": 3}
  ])");
  HubClient c = client("t");
  HttpRequest request;
  request.timeout = std::chrono::seconds(1);
  request.url = c.base + "/slow";
  // The inner catch checks the kind of the error and then rethrows it, so EXPECT_THROW still sees
  // a HubError.
  EXPECT_THROW(
      {
        try {
          send_http(c, request);
        } catch (const HubError& e) {
          EXPECT_EQ(e.kind(), HubError::Kind::Http);
          throw;
        }
      },
      HubError);
  // Once the head has arrived, running out of time only cuts the body. send_http still returns the
  // answer with its 200 status and records the cut in body_problem; turning that into an error is
  // left to parse_answer.
  request.url = c.base + "/cut";
  HttpAnswer cut = send_http(c, request);
  EXPECT_EQ(cut.status, 200);
  EXPECT_TRUE(
      cut.body_problem.starts_with("the answer's body did not arrive whole: Operation "
                                   "timed out"))
      << cut.body_problem;
}

// An unreachable target, a 307 that points to itself until the redirect limit runs out, and a
// target that drops the connection all end as Http errors. None of them is reported as the 3xx
// status that started it.
TEST_F(HubRequest, ARedirectThatLeadsNowhereIsATransportFailureNotItsStatus) {
  hub_.script(R"([
    {"path": "/api/v1/refused", "status": 302, "redirect": "http://127.0.0.1:1/api/v1/me"},
    {"path": "/api/v1/loop", "status": 307, "redirect": "{origin}/api/v1/loop"},
    {"path": "/api/v1/dropping", "status": 301, "redirect": "{origin}/api/v1/dropped"},
    {"path": "/api/v1/dropped", "drop": true}
  ])");
  HubClient c = client("t");
  for (const char* path : {"/refused", "/loop", "/dropping"}) {
    try {
      hub_json_request(c, Method::Get, path);
      ADD_FAILURE() << path << ": no error";
    } catch (const HubError& e) {
      EXPECT_EQ(e.kind(), HubError::Kind::Http) << path << ": " << e.display();
    }
  }
}

}  // namespace
}  // namespace vorb::client
