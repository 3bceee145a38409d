/*
 * Checks RequestParser by feeding each byte string whole and then one byte at a time, so a result
 * must not depend on how the input is split. Each case records one of three outcomes: a whole
 * request with the number of bytes left unread, a partial request, or a refusal with its status.
 * Further tests probe the line, field-count and head limits, pipelined requests with Expect:
 * 100-continue, and the text of a refusal answer. test_limits sets every body limit: 16 bytes on
 * POST /form and zero elsewhere.
 */
#include "vorb-cli/preview/request_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorb::cli {
namespace {

using namespace std::string_view_literals;

// Limits as the preview's, with a body of up to 16 bytes on POST /form and none elsewhere.
RequestLimits test_limits() {
  RequestLimits limits;
  // The parser asks this callback for the body limit once it knows the method and target. The
  // cases with "/other" and GET therefore expect 413 for any body, even a one-byte one.
  limits.body = [](std::string_view method, std::string_view target) -> std::size_t {
    return method == "POST" && target == "/form" ? 16 : 0;
  };
  return limits;
}

// What the parser makes of `bytes` fed whole, or byte by byte: "whole <body>" with the bytes left
// over, or "refused <status>".
std::string outcome(std::string_view bytes, bool by_byte, std::string* body = nullptr) {
  // A fresh parser for each call keeps one case's leftover state out of the next.
  RequestLimits limits = test_limits();
  RequestParser parser(limits);
  std::size_t taken = 0;
  if (by_byte) {
    // Feeding stops as soon as the parser leaves Partial. Bytes after a whole request are never
    // offered, so `taken` ends at the request's end.
    while (taken < bytes.size() && parser.progress() == RequestParser::Progress::Partial)
      taken += parser.feed(bytes.substr(taken, 1));
  } else {
    // feed returns how many bytes it consumed, which may be fewer than it was given.
    taken = parser.feed(bytes);
  }
  switch (parser.progress()) {
    case RequestParser::Progress::Partial:
      return "partial";
    case RequestParser::Progress::Refused:
      return "refused " + std::to_string(parser.refusal().status);
    case RequestParser::Progress::Whole:
      break;
  }
  // take is called only in the Whole state, after the switch has returned for the other two.
  HttpRequest request = parser.take();
  if (body) *body = request.body;
  // Leftover is the size minus what feed consumed. For the pipelined case below, "GET /b
  // HTTP/1.1\r\n" is 3+1+2+1+8+2 = 17 bytes, hence "whole, 17 left".
  return "whole, " + std::to_string(bytes.size() - taken) + " left";
}

struct Case {
  std::string_view bytes;
  std::string_view outcome;
  // Left empty for cases that expect no body, or whose outcome is partial or a refusal, where
  // `body` is never filled.
  std::string_view body = "";
};

// Each case, fed at once and a byte at a time, gives the same outcome.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Both feeding modes must give the same outcome and body. A mismatch names the input and the
    // mode in the failure message.
    for (bool by_byte : {false, true}) {
      std::string body;
      EXPECT_EQ(outcome(c.bytes, by_byte, &body), c.outcome)
          << c.bytes << (by_byte ? " (by byte)" : "");
      EXPECT_EQ(body, c.body) << c.bytes;
    }
  }
}

TEST(RequestParser, HeadsAndTheirFraming) {
  expect_cases({
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "whole, 0 left"},
      {"GET / HTTP/1.1\nHost: x\n\n", "whole, 0 left"},  // lone LF ends a line too
      {"\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", "whole, 0 left"},
      {"GET / HTTP/1.0\r\n\r\n", "whole, 0 left"},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\n", "whole, 17 left"},
      {"GET / HTTP/1.1\r\nHost: x\r\n", "partial"},
      {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "whole, 0 left"},
      {"GET http://x/a HTTP/1.1\r\nHost: x\r\n\r\n", "whole, 0 left"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Empty:\r\nX-Tab:\ta\tb \r\n\r\n", "whole, 0 left"},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "whole, 0 left"},
      // The request line: one blank between its three parts, a token, a target, HTTP/1.x.
      {"GET /  HTTP/1.1 x\r\nHost: x\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.1 \r\nHost: x\r\n\r\n", "refused 400"},
      {"GET /a b HTTP/1.1\r\nHost: x\r\n\r\n", "refused 400"},
      {" GET / HTTP/1.1\r\nHost: x\r\n\r\n", "refused 400"},
      {"G(T / HTTP/1.1\r\nHost: x\r\n\r\n", "refused 400"},
      {"GET /\x01 HTTP/1.1\r\nHost: x\r\n\r\n", "refused 400"},
      {"GET / http/1.1\r\nHost: x\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.10\r\nHost: x\r\n\r\n", "refused 400"},
      {"GET /\r\n\r\n", "refused 400"},
      {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", "refused 505"},
      {"GET / HTTP/1.1\rX\r\nHost: x\r\n\r\n", "refused 400"},
      // Field lines.
      {"GET / HTTP/1.1\r\nHost: x\r\nX: a\r\n b\r\n\r\n", "refused 400"},  // obsolete folding
      {"GET / HTTP/1.1\r\n Host: x\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nNo colon\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.1\r\nHost: x\r\n: empty name\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: a\rb\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: a\0b\r\n\r\n"sv, "refused 400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: a\x7f\r\n\r\n", "refused 400"},
      // Host: one in HTTP/1.1, at most one in HTTP/1.0.
      {"GET / HTTP/1.1\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nhost: y\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.0\r\nHost: x\r\nHost: x\r\n\r\n", "refused 400"},
  });
}

TEST(RequestParser, BodiesByLengthAndChunked) {
  expect_cases({
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcdeGET", "whole, 3 left",
       "abcde"},
      {"POST /form HTTP/1.1\r\nHost: x\r\ncontent-length:  016 \r\n\r\n0123456789abcdef",
       "whole, 0 left", "0123456789abcdef"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcd", "partial"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n2;ext=\"v\"\r\nde\r\n0\r\nTrailer: t\r\n\r\nGET",
       "whole, 3 left", "abcde"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
       "whole, 0 left", "a"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       ",chunked,\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
       "whole, 0 left", "0123456789"},
      // Lengths: digits only, once; a body past the route's limit is refused before it is read.
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 1 0\r\n\r\n", "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\n", "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 5\r\n\r\n", "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n",
       "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\nContent-Length: 5\r\n\r\n",
       "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n", "refused 413"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n\r\n", "refused 413"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       "refused 413"},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nX", "refused 413"},
      {"POST /other HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nX", "refused 413"},
      // Transfer codings: chunked last and once, nothing beside a length, not in HTTP/1.0.
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       "refused 400"},
      {"POST /form HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: \r\n\r\n", "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "chunked\r\n\r\n",
       "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "refused 501"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked;q=1\r\n\r\n", "refused 400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "refused 413"},
      // Chunks: hexadecimal sizes, data ending where the size says, within the limit.
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nx\r\n", "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3 x\r\n",
       "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n",
       "refused 400"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n", "refused 413"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\nA\r\n0123456789\r\n7\r\n",
       "refused 413"},
      {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\nffffffffffffffffffff\r\n",
       "refused 413"},
  });
}

TEST(RequestParser, LimitsHoldWhileReading) {
  RequestLimits limits = test_limits();
  // "X: " plus this field makes a field line of exactly limits.line bytes, not counting its line
  // ending. The next case adds one "a" to go one byte past it.
  std::string field(limits.line - 3, 'a');
  std::string at_limit = "GET / HTTP/1.1\r\nHost: x\r\nX: " + field + "\r\n\r\n";
  EXPECT_EQ(outcome(at_limit, false), "whole, 0 left");
  EXPECT_EQ(outcome("GET / HTTP/1.1\r\nHost: x\r\nX: a" + field + "\r\n\r\n", false),
            "refused 431");
  // A line past the limit is refused before its end arrives.
  EXPECT_EQ(outcome("GET / HTTP/1.1\r\nHost: x\r\nX: " + field + "aa", false), "refused 431");
  // The request line is "GET /" plus limits.line more bytes, past the limit. It draws 414 rather
  // than the 431 used for field lines.
  EXPECT_EQ(outcome("GET /" + std::string(limits.line, 'a'), false), "refused 414");

  // Field lines: the hundredth is taken, the hundred-and-first is not, nor a head past 64 KiB.
  std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
  // Host plus X-1 to X-99 make 100 field lines, which are accepted. Adding X-100 makes 101, which
  // is refused.
  for (int i = 1; i < 100; ++i) head += "X-" + std::to_string(i) + ": 1\r\n";
  EXPECT_EQ(outcome(head + "\r\n", false), "whole, 0 left");
  EXPECT_EQ(outcome(head + "X-100: 1\r\n", false), "refused 431");
  std::string big = "GET / HTTP/1.1\r\nHost: x\r\n";
  // Each line is "X-i: " (5 bytes) plus limits.line - 11 bytes, so limits.line - 6 bytes, well
  // under the line limit. Only the head's total size can cause this refusal.
  for (int i = 0; i < 9; ++i) big += "X-" + std::to_string(i) + ": " + field.substr(8) + "\r\n";
  EXPECT_EQ(outcome(big, false), "refused 431");
  // Blank lines before the request line are skipped, as an earlier case shows. Here they go past
  // the head limit without any request line and draw 400.
  EXPECT_EQ(outcome(std::string(limits.head + 2, '\n'), false), "refused 400");
  // Trailer fields count with the head's.
  std::string chunked = "POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
  // Host and Transfer-Encoding plus 99 trailer lines make 101 field lines, one over the 100 the
  // head allows.
  for (int i = 0; i < 99; ++i) chunked += "T: 1\r\n";
  EXPECT_EQ(outcome(chunked, false), "refused 431");
}

TEST(RequestParser, GoesOnWithTheNextRequestAndAsksToContinueOnce) {
  RequestLimits limits = test_limits();
  RequestParser parser(limits);
  std::string_view two =
      "POST /form HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n";
  // The whole head is consumed, but the declared 2-byte body has not arrived, so the request has
  // started and is still partial.
  EXPECT_EQ(parser.feed(two), two.size());
  EXPECT_TRUE(parser.started());
  // The Expect value differs in case from "100-continue" and is still honoured. A second
  // take_continue reports false, so the interim answer is asked for only once.
  EXPECT_TRUE(parser.take_continue());
  EXPECT_FALSE(parser.take_continue());
  std::string_view rest = "okGET /next HTTP/1.0\r\nX: y\r\n\r\n";
  // Only the 2 body bytes are consumed. The next request stays in the caller's buffer until it is
  // fed again.
  EXPECT_EQ(parser.feed(rest), 2u);
  ASSERT_EQ(parser.progress(), RequestParser::Progress::Whole);
  HttpRequest first = parser.take();
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.body, "ok");
  EXPECT_EQ(first.header_values("EXPECT").front(), "100-Continue");
  // take resets the parser, so nothing counts as started until the next request's bytes arrive.
  EXPECT_FALSE(parser.started());
  rest.remove_prefix(2);
  EXPECT_EQ(parser.feed(rest), rest.size());
  ASSERT_EQ(parser.progress(), RequestParser::Progress::Whole);
  HttpRequest second = parser.take();
  EXPECT_EQ(second.target, "/next");
  EXPECT_EQ(second.minor_version, 0);
  // An HTTP/1.0 request without Host is accepted, and its one header keeps the name's case as
  // sent.
  EXPECT_EQ(second.headers, (std::vector<std::pair<std::string, std::string>>{{"X", "y"}}));
  // No continue for a body already whole, nor in HTTP/1.0.
  parser.feed(
      "POST /form HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\nz");
  // The body arrives in the same feed as the head, so there is nothing left to wait for and no
  // continue is asked.
  EXPECT_FALSE(parser.take_continue());
}

TEST(RequestParser, RefusalAnswersCloseTheConnection) {
  // The body "Content Too Large: " (19) + the 36-byte reason + "\n" is 56 bytes, matching
  // Content-Length.
  EXPECT_EQ(refusal_answer({413, "this address accepts no request body"}),
            "HTTP/1.1 413 Content Too Large\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 56\r\n"
            "Connection: close\r\n"
            "\r\n"
            "Content Too Large: this address accepts no request body\n");
}

}  // namespace
}  // namespace vorb::cli
