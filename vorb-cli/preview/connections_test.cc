#include "vorb-cli/preview/connections.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vorb-base/fs.h"
#include "vorb-base/test_dir.h"

namespace vorb::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kRequest = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr std::string_view kClosingRequest =
    "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

TEST(ConnectionCap, LeavesRoomForBuilds) {
  EXPECT_EQ(connection_cap(256), 128u);
  EXPECT_EQ(connection_cap(1024), 768u);
  EXPECT_EQ(connection_cap(20000), 8192u);
}

// A ConnectionServer on an ephemeral loopback port whose workers answer each request with "ok",
// its target and its body ("ok /form body\n"). A request for /hold holds its worker until
// release(), /big is answered with 4 MiB, /file with "file\n" and the file `file_path()` names,
// and /stream becomes an event stream that says "stream" and lasts until its client goes.
// POST /form takes a body of up to 16 bytes.
class Connections : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 512), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    limits.request.body = [](std::string_view method, std::string_view target) -> std::size_t {
      return method == "POST" && target == "/form" ? 16 : 0;
    };
    server_.emplace(listener_, limits, [this](Connection& connection, HttpRequest request) {
      if (request.target == "/stream") {
        std::string_view said = become_event_stream() ? "stream\n" : "busy\n";
        connection.write(said.data(), said.size());
        flush_connection();
        while (said == "stream\n" && !client_gone()) std::this_thread::sleep_for(20ms);
        return false;
      }
      if (request.target == "/file") {
        connection.write("file\n", 5);
        auto file = SharedBody::open(file_path());
        return file && connection.send_body(std::move(file));
      }
      if (request.target == "/hold") {
        std::unique_lock lock(mutex_);
        ++holding_;
        holding_changed_.notify_all();
        released_.wait(lock, [&] { return release_; });
      }
      std::string answer =
          request.target == "/big"
              ? std::string(4 << 20, 'b')
              : "ok " + request.target + (request.body.empty() ? "" : " ") + request.body + "\n";
      connection.write(answer.data(), answer.size());
      flush_connection();
      auto asked = request.header_values("connection");
      return asked.empty() || asked.front() != "close";
    });
    runner_ = std::thread([this] { ran_ = server_->run(); });
  }

  std::filesystem::path file_path() const { return dir_ / "file"; }

  // Whether `count` requests for /hold are held by workers within 10 s.
  bool holding(int count) {
    std::unique_lock lock(mutex_);
    return holding_changed_.wait_for(lock, 10s, [&] { return holding_ >= count; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

  int connect_client() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
  }

  // Everything the server sends until it closes.
  static std::string read_all(int fd) {
    std::string data;
    char buffer[512];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) data.append(buffer, n);
    ::close(fd);
    return data;
  }

  // Whether the server closes `fd` within 10 s (its own limits are far shorter; the rest is room
  // for a loaded machine), sending nothing: an end, or a reset when what the client sent was not
  // read yet. Closes it.
  static bool closed_soon(int fd) {
    pollfd entry{fd, POLLIN, 0};
    char byte;
    bool closed = ::poll(&entry, 1, 10000) == 1 && [&] {
      ssize_t n = ::recv(fd, &byte, 1, 0);
      return n == 0 || (n < 0 && errno == ECONNRESET);
    }();
    ::close(fd);
    return closed;
  }

  // Whether any of `events` comes to `fd` within 10 s; reads nothing.
  static bool comes(int fd, short events) {
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, 10000) == 1 && (entry.revents & events) != 0;
  }

  // Sends `request` on a new connection, closing it; everything the server sends back.
  std::string request_once(std::string_view request = kClosingRequest) {
    int fd = connect_client();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return read_all(fd);
  }

  // Connects and sends a request head a byte every 100 ms, never ending it, until the server
  // closes the connection or `limit` passes; how long that took from the connect, and what the
  // server sent.
  std::pair<Clock::duration, std::string> trickle(Clock::duration limit) {
    auto start = Clock::now();
    int fd = connect_client();
    std::string_view line = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: 1\r\n";
    std::string answer;
    for (std::size_t i = 0; Clock::now() - start < limit; ++i) {
      if (::send(fd, &line[i % line.size()], 1, MSG_NOSIGNAL) != 1) break;
      pollfd entry{fd, POLLIN, 0};
      char buffer[512];
      ssize_t n = 1;
      while (::poll(&entry, 1, answer.empty() ? 100 : 0) > 0 &&
             (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, n);
      }
      if (n <= 0) break;
    }
    ::close(fd);
    return {Clock::now() - start, answer};
  }

  void TearDown() override {
    release();
    if (server_) {
      server_->stop();
      runner_.join();
      EXPECT_TRUE(ran_);
      EXPECT_TRUE(server_->wait_idle(2s));
    }
    if (listener_ >= 0) ::close(listener_);
  }

  base::TestDir dir_{"connections"};
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::optional<ConnectionServer> server_;
  std::thread runner_;
  bool ran_ = false;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::condition_variable holding_changed_;
  int holding_ = 0;
};

TEST_F(Connections, PipelinedRequestsAreAnsweredInOrderEachOnce) {
  start({});
  std::string requests, answers;
  for (int i = 1; i <= 20; ++i) {
    requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    answers += "ok /" + std::to_string(i) + "\n";
    if (i == 10) {  // a body between them is the request's, never a request of its own
      requests += "POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\n\r\nGET /no HTTP/1.1";
      answers += "ok /form GET /no HTTP/1.1\n";
    }
  }
  requests += "GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(request_once(requests), answers + "ok /last\n");
  // Split across writes, in the middle of a request: the whole one before it is answered, and the
  // rest is waited for.
  int fd = connect_client();
  std::string_view two = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HT";
  ::send(fd, two.data(), two.size(), MSG_NOSIGNAL);
  char first[6];
  ASSERT_EQ(::recv(fd, first, sizeof first, MSG_WAITALL), 6);
  EXPECT_EQ(std::string_view(first, 6), "ok /a\n");
  std::string_view rest = "TP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_all(fd), "ok /b\n");
}

TEST_F(Connections, RefusedRequestsAreAnsweredAndTheConnectionClosed) {
  start({});
  struct Case {
    std::string request;
    std::string_view answer_starts;
  };
  const Case cases[] = {
      {"GET /  HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(kRequest), "HTTP/1.1 400 "},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 "},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n", "HTTP/1.1 413 "},
      // The refusal comes before the body is read, and reaches the client that goes on sending it
      // rather than being lost to a reset.
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n" + std::string(2 << 20, 'x'),
       "HTTP/1.1 413 "},
      {std::string(kRequest) + "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(9000, 'a'),
       "ok /\nHTTP/1.1 431 "},
  };
  for (const Case& c : cases) {
    std::string answer = request_once(c.request);
    EXPECT_TRUE(answer.starts_with(c.answer_starts)) << c.request.substr(0, 60) << ": " << answer;
    EXPECT_EQ(answer.find("ok /", c.answer_starts.size()), std::string::npos) << answer;
  }
  // A client that asks first is told to go on, and only then sends its body.
  int fd = connect_client();
  std::string_view head =
      "POST /form HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n"
      "Connection: close\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  char said[25];
  ASSERT_EQ(::recv(fd, said, sizeof said, MSG_WAITALL), 25);
  EXPECT_EQ(std::string_view(said, 25), "HTTP/1.1 100 Continue\r\n\r\n");
  ::send(fd, "body", 4, MSG_NOSIGNAL);
  EXPECT_EQ(read_all(fd), "ok /form body\n");
}

TEST_F(Connections, PastTheCapTheLongestWaitingConnectionMakesRoom) {
  start({.workers = 1, .streams = 1, .connections = 3, .idle_limit = 10s});
  int silent = connect_client();
  std::this_thread::sleep_for(50ms);
  int idle = connect_client();
  ::send(idle, kRequest.data(), kRequest.size(), MSG_NOSIGNAL);
  char answer[5];
  ASSERT_EQ(::recv(idle, answer, 5, MSG_WAITALL), 5);  // "ok /\n": answered, now idle
  int unfinished = connect_client();
  ::send(unfinished, "GET / HT", 8, MSG_NOSIGNAL);
  // Nothing the client sees tells when the server holds the idle connection again among those
  // that wait, and has read this one's start: this leaves it the time.
  std::this_thread::sleep_for(50ms);
  // Full: each newcomer takes the place of the connection that has waited longest.
  int newcomers[2];
  for (int& fd : newcomers) fd = connect_client();
  EXPECT_TRUE(closed_soon(silent));
  EXPECT_TRUE(closed_soon(idle));
  EXPECT_EQ(request_once(), "ok /\n");
  EXPECT_TRUE(closed_soon(unfinished));
  for (int fd : newcomers) ::close(fd);
}

TEST_F(Connections, WhenEveryConnectionIsBusyANewOneIsToldSo) {
  start({.workers = 2, .streams = 1, .connections = 2});
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(connect_client());
    std::string_view hold = "GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(held.back(), hold.data(), hold.size(), MSG_NOSIGNAL);
  }
  ASSERT_TRUE(holding(2));
  EXPECT_EQ(request_once(), kBusyAnswer);
  release();
  for (int fd : held) EXPECT_EQ(read_all(fd), "ok /hold\n");
}

TEST_F(Connections, PastTheWorkerCapWholeRequestsWaitTheirTurn) {
  start({.workers = 1, .streams = 1});
  int held = connect_client();
  std::string_view hold = "GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(held, hold.data(), hold.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(holding(1));
  // Sent whole while the only worker is held: it is answered once the worker is free.
  int later = connect_client();
  ::send(later, kClosingRequest.data(), kClosingRequest.size(), MSG_NOSIGNAL);
  release();
  EXPECT_EQ(read_all(later), "ok /\n");
  EXPECT_EQ(read_all(held), "ok /hold\n");
}

TEST_F(Connections, SlowSendersHoldNoWorkerAndAreToldTheirRequestIsLate) {
  start(
      {.workers = 1, .streams = 1, .connections = 64, .idle_limit = 500ms, .request_limit = 500ms});
  std::vector<std::pair<Clock::duration, std::string>> trickled(8);
  std::vector<std::thread> tricklers;
  for (auto& result : trickled) tricklers.emplace_back([&] { result = trickle(3s); });
  int silent = connect_client();
  // A chunked body is read by the server too: one that never ends holds no worker either.
  int unfinished = connect_client();
  std::string_view head =
      "POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n";
  ::send(unfinished, head.data(), head.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(200ms);
  auto asked = Clock::now();
  EXPECT_EQ(request_once(), "ok /\n");
  EXPECT_LT(Clock::now() - asked, 1s);
  for (auto& trickler : tricklers) trickler.join();
  for (const auto& [took, answer] : trickled) {
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 2s);  // the limit, a sweep, and room for a loaded machine
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << answer;
  }
  EXPECT_TRUE(closed_soon(silent));
  EXPECT_TRUE(read_all(unfinished).starts_with("HTTP/1.1 408 "));
}

TEST_F(Connections, ClientsThatDoNotReadHoldNoWorker) {
  start({.workers = 1, .streams = 1, .answer_limit = 1s});
  // Many 4 MiB answers asked at once and never read: they fill the socket, and what does not fit
  // waits in the accept loop, not in a worker.
  int hoarder = connect_client();
  std::string requests;
  for (int i = 0; i < 20; ++i) requests += "GET /big HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(hoarder, requests.data(), requests.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(comes(hoarder, POLLIN));  // its answers have begun
  auto asked = Clock::now();
  EXPECT_EQ(request_once(), "ok /\n");
  EXPECT_LT(Clock::now() - asked, 1s);
  // Past the answer limit the hoarder is reset: what it reads ends well before 20 answers.
  EXPECT_TRUE(comes(hoarder, POLLERR | POLLHUP | POLLRDHUP));
  std::size_t got = read_all(hoarder).size();
  EXPECT_LT(got, 20u * (4 << 20));
}

TEST_F(Connections, AFileIsSentWholeAsTheClientTakesIt) {
  start({.workers = 1, .streams = 1});
  std::string bytes(6 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 5);
  base::write_file(file_path(), bytes);
  // Pipelined behind a slow reader: each answer follows the whole file before it, and while the
  // client does not read the server goes on serving others.
  int client = connect_client();
  std::string requests =
      std::string("GET /file HTTP/1.1\r\nHost: x\r\n\r\nGET /file HTTP/1.1\r\nHost: x\r\n\r\n");
  requests += kClosingRequest;
  ::send(client, requests.data(), requests.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(comes(client, POLLIN));  // the file is on its way
  EXPECT_EQ(request_once(), "ok /\n");
  EXPECT_EQ(read_all(client), "file\n" + bytes + "file\n" + bytes + "ok /\n");
}

TEST_F(Connections, ASlowButSteadyReaderGetsTheWholeFile) {
  start({.workers = 1, .streams = 1, .answer_limit = 300ms});
  base::write_file(file_path(), std::string(6 << 20, 'f'));
  int client = connect_client();
  std::string_view request = "GET /file HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
  // About 2 s to read it all, far past the limit, but never 300 ms without taking some.
  std::size_t got = 0;
  char buffer[64 * 1024];
  ssize_t n;
  while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
    got += static_cast<std::size_t>(n);
    std::this_thread::sleep_for(20ms);
  }
  ::close(client);
  EXPECT_EQ(got, 5u + (6u << 20));
}

TEST_F(Connections, AFileCutShortEndsItsConnection) {
  start({.workers = 1, .streams = 1});
  base::write_file(file_path(), std::string(8 << 20, 'f'));
  int client = connect_client();
  std::string requests = "GET /file HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(kRequest);
  ::send(client, requests.data(), requests.size(), MSG_NOSIGNAL);
  // The answer announced the file's length when it was opened, before its first bytes came: once
  // the file is shorter, the connection ends without the next answer rather than frame it in the
  // middle of the body.
  std::string got(5 + 4096, '\0');
  ASSERT_EQ(::recv(client, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
  std::filesystem::resize_file(file_path(), 1 << 20);
  got += read_all(client);
  EXPECT_LT(got.size(), (8u << 20) + 5);
  EXPECT_EQ(got.find("ok /"), std::string::npos);
}

TEST_F(Connections, AStreamLeavesItsWorkerToTheRequestsThatWait) {
  start({.workers = 1, .streams = 4});
  std::vector<int> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(connect_client());
    std::string_view ask = "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(streams.back(), ask.data(), ask.size(), MSG_NOSIGNAL);
  }
  for (int fd : streams) {
    char said[7];
    EXPECT_EQ(::recv(fd, said, sizeof said, MSG_WAITALL), 7);
    EXPECT_EQ(std::string_view(said, 7), "stream\n");
  }
  EXPECT_EQ(request_once(), "ok /\n");
  for (int fd : streams) ::close(fd);
}

TEST_F(Connections, PastTheStreamCapTheOldestStreamGivesWay) {
  start({.workers = 4, .streams = 2});
  auto open_stream = [&] {
    int fd = connect_client();
    std::string_view ask = "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    char said[7];
    EXPECT_EQ(::recv(fd, said, sizeof said, MSG_WAITALL), 7);
    EXPECT_EQ(std::string_view(said, 7), "stream\n");  // its start is the age that counts
    return fd;
  };
  int first = open_stream();
  int second = open_stream();
  int third = open_stream();
  EXPECT_TRUE(closed_soon(first));
  for (int fd : {second, third}) {
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 300), 0);  // still open, nothing more said
    ::close(fd);
  }
  EXPECT_EQ(request_once(), "ok /\n");
}

}  // namespace
}  // namespace vorb::cli
