#include "vorb-cli/preview/connections.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vorb::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kRequest = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(WholeRequest, HeadAndBodyByContentLength) {
  struct Case {
    std::string_view bytes;
    bool whole;
  };
  const Case cases[] = {
      {"", false},
      {"GET / HTTP/1.1\r\nHost: x\r\n", false},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"GET / HTTP/1.0\r\n\r\n", true},
      {"GET / HTTP/1.1\nHost: x\n\n", false},  // the parser reads CR LF lines only
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\n", true},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcd", false},
      {"POST / HTTP/1.1\r\ncontent-length:  5 \r\n\r\nabcde", true},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nX-Content-Length: 5\r\n\r\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_whole_request(c.bytes), c.whole) << c.bytes;
}

TEST(ConnectionCap, LeavesRoomForBuilds) {
  EXPECT_EQ(connection_cap(256), 128u);
  EXPECT_EQ(connection_cap(1024), 768u);
  EXPECT_EQ(connection_cap(20000), 8192u);
}

// Reads one request head through the connection, as the HTTP library does.
std::string read_head(Connection& connection) {
  std::string head;
  char byte;
  while (!head.ends_with("\r\n\r\n") && connection.read(&byte, 1) == 1) head += byte;
  return head;
}

// A ConnectionServer on an ephemeral loopback port whose workers answer each request with "ok"
// and the request's target ("ok /\n"); a request for
// /hold holds its worker until release(), and a chunked body is read to its end.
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
    server_.emplace(listener_, limits, [this](Connection& connection) {
      std::string head = read_head(connection);
      if (!head.ends_with("\r\n\r\n")) return false;
      if (head.find("chunked") != std::string::npos) {  // the body is read by the worker
        std::string body;
        char byte;
        while (!body.ends_with("0\r\n\r\n")) {
          if (connection.read(&byte, 1) != 1) return false;
          body += byte;
        }
      }
      std::string answer;
      {
        HandlingRequest handling;
        if (head.starts_with("GET /hold ")) {
          std::unique_lock lock(mutex_);
          released_.wait(lock, [&] { return release_; });
        }
        answer = "ok " + head.substr(4, head.find(' ', 4) - 4) + "\n";
      }
      connection.write(answer.data(), answer.size());
      flush_connection();
      return head.find("Connection: close") == std::string::npos;
    });
    runner_ = std::thread([this] { ran_ = server_->run(); });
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

  // Whether the server closes `fd` within a second, sending nothing; closes it.
  static bool closed_soon(int fd) {
    pollfd entry{fd, POLLIN, 0};
    char byte;
    bool closed = ::poll(&entry, 1, 1000) == 1 && ::recv(fd, &byte, 1, 0) == 0;
    ::close(fd);
    return closed;
  }

  // Sends `request` on a new connection, closing it; everything the server sends back.
  std::string request_once(
      std::string_view request = "GET / HTTP/1.1\r\nConnection: close\r\n\r\n") {
    int fd = connect_client();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return read_all(fd);
  }

  // Connects and sends a request head a byte every 100 ms, never ending it, until the server
  // closes the connection or `limit` passes; how long that took from the connect.
  Clock::duration trickle(Clock::duration limit) {
    auto start = Clock::now();
    int fd = connect_client();
    std::string_view line = "GET / HTTP/1.1\r\nX-Slow: 1\r\n";
    for (std::size_t i = 0; Clock::now() - start < limit; ++i) {
      if (::send(fd, &line[i % line.size()], 1, MSG_NOSIGNAL) != 1) break;
      pollfd entry{fd, POLLIN, 0};
      char byte;
      if (::poll(&entry, 1, 100) > 0 && ::recv(fd, &byte, 1, 0) <= 0) break;
    }
    ::close(fd);
    return Clock::now() - start;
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

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::optional<ConnectionServer> server_;
  std::thread runner_;
  bool ran_ = false;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

TEST_F(Connections, PipelinedRequestsAreAnsweredInOrderEachOnce) {
  start({});
  std::string requests, answers;
  for (int i = 1; i <= 20; ++i) {
    requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
    answers += "ok /" + std::to_string(i) + "\n";
  }
  requests += "GET /last HTTP/1.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(request_once(requests), answers + "ok /last\n");
  // Split across writes, in the middle of a request: the rest is waited for.
  int fd = connect_client();
  std::string_view two = "GET /a HTTP/1.1\r\n\r\nGET /b HT";
  ::send(fd, two.data(), two.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(100ms);
  std::string_view rest = "TP/1.1\r\nConnection: close\r\n\r\n";
  ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_all(fd), "ok /a\nok /b\n");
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
    std::string_view hold = "GET /hold HTTP/1.1\r\nConnection: close\r\n\r\n";
    ::send(held.back(), hold.data(), hold.size(), MSG_NOSIGNAL);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(request_once(), kBusyAnswer);
  release();
  for (int fd : held) EXPECT_EQ(read_all(fd), "ok /hold\n");
}

TEST_F(Connections, PastTheWorkerCapWholeRequestsWaitTheirTurn) {
  start({.workers = 1, .streams = 1});
  int held = connect_client();
  std::string_view hold = "GET /hold HTTP/1.1\r\nConnection: close\r\n\r\n";
  ::send(held, hold.data(), hold.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(100ms);
  std::string later;
  std::thread waiting([&] { later = request_once(); });
  std::this_thread::sleep_for(100ms);
  release();
  waiting.join();
  EXPECT_EQ(later, "ok /\n");
  EXPECT_EQ(read_all(held), "ok /hold\n");
}

TEST_F(Connections, TricklingAndSilentClientsHoldNoWorkerAndAreClosedAtTheLimit) {
  start({.workers = 1, .streams = 1, .connections = 64, .idle_limit = 500ms});
  std::vector<Clock::duration> trickled(8);
  std::vector<std::thread> tricklers;
  for (auto& took : trickled) tricklers.emplace_back([&] { took = trickle(3s); });
  int silent = connect_client();
  std::this_thread::sleep_for(200ms);
  auto asked = Clock::now();
  EXPECT_EQ(request_once(), "ok /\n");
  EXPECT_LT(Clock::now() - asked, 1s);
  for (auto& trickler : tricklers) trickler.join();
  for (auto took : trickled) {
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 2s);  // the limit, a sweep, and room for a loaded machine
  }
  EXPECT_TRUE(closed_soon(silent));
}

TEST_F(Connections, AWorkerStuckOnAnUnfinishedBodyIsCutOffAtTheRequestLimit) {
  start({.workers = 1, .streams = 1, .request_limit = 300ms});
  auto start = Clock::now();
  // A chunked body is the worker's to read: it never comes.
  int fd = connect_client();
  std::string_view head = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_all(fd), "");
  EXPECT_LT(Clock::now() - start, 2s);
}

}  // namespace
}  // namespace vorb::cli
