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

// Answers "ok\n" to each request, a head ending in a blank line, marking it handled as the
// preview does, until the client closes or the connection is shut down.
void serve_requests(int fd) {
  std::string received;
  char chunk[256];
  ssize_t n;
  while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
    received.append(chunk, n);
    for (std::size_t end; (end = received.find("\r\n\r\n")) != std::string::npos;) {
      received.erase(0, end + 4);
      std::string answer;
      {
        HandlingRequest handling;
        answer = "ok\n";
      }
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      flush_connection();
    }
  }
  ::close(fd);
}

// A ConnectionServer on an ephemeral loopback port whose workers read one byte and answer "ok",
// except that a "b" holds its worker until release().
class Connections : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    start(limits, [this](int fd) {
      char byte = 0;
      if (::recv(fd, &byte, 1, 0) == 1) {
        if (byte == 'b') {
          std::unique_lock lock(mutex_);
          released_.wait(lock, [&] { return release_; });
        }
        ::send(fd, "ok", 2, MSG_NOSIGNAL);
        flush_connection();
      }
      ::close(fd);
    });
  }

  void start(ConnectionLimits limits, std::function<void(int)> serve) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 64), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    server_.emplace(listener_, limits, std::move(serve));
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

  // Connects and sends a request head a byte every 100 ms, never ending it, until the server
  // closes the connection; how long that took from the connect (3 s at most).
  Clock::duration trickle() {
    auto start = Clock::now();
    int fd = connect_client();
    std::string_view line = "GET / HTTP/1.1\r\nX-Slow: 1\r\n";
    for (std::size_t i = 0; Clock::now() - start < 3s; ++i) {
      if (::send(fd, &line[i % line.size()], 1, MSG_NOSIGNAL) != 1) break;
      pollfd entry{fd, POLLIN, 0};
      char byte;
      if (::poll(&entry, 1, 100) > 0 && ::recv(fd, &byte, 1, 0) <= 0) break;
    }
    ::close(fd);
    return Clock::now() - start;
  }

  // Sends one request on a new connection and returns all the server sends until it closes.
  std::string request_once() {
    int fd = connect_client();
    ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    return read_all(fd);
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

TEST_F(Connections, PastTheWorkerCapAConnectionIsToldBusyAndTheOthersGoOn) {
  start({.workers = 1, .streams = 1, .waiting = 16, .silence_limit = 10s});
  int held = connect_client();
  ::send(held, "b", 1, 0);
  std::this_thread::sleep_for(100ms);
  int refused = connect_client();
  ::send(refused, "x", 1, 0);
  EXPECT_EQ(read_all(refused), kBusyAnswer);
  release();
  EXPECT_EQ(read_all(held), "ok");
  int later = connect_client();
  ::send(later, "x", 1, 0);
  EXPECT_EQ(read_all(later), "ok");
}

TEST_F(Connections, SilentConnectionsHoldNoWorkerAndAreClosedInTime) {
  start({.workers = 1, .streams = 1, .waiting = 3, .silence_limit = 300ms});
  int silent[3];
  silent[0] = connect_client();
  silent[1] = connect_client();
  // The one worker is free for a client that speaks.
  int speaking = connect_client();
  ::send(speaking, "x", 1, 0);
  EXPECT_EQ(read_all(speaking), "ok");
  silent[2] = connect_client();
  std::this_thread::sleep_for(50ms);
  // The waiting room is full: one more is told at once, without sending anything.
  EXPECT_EQ(read_all(connect_client()), kBusyAnswer);
  auto before = std::chrono::steady_clock::now();
  for (int fd : silent) EXPECT_EQ(read_all(fd), "");
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

TEST_F(Connections, ARequestTrickledInIsCutOffAtTheLimitWhileKeptAliveRequestsGoOn) {
  start({.workers = 4, .streams = 1, .waiting = 16, .silence_limit = 10s, .request_limit = 300ms},
        serve_requests);
  Clock::duration trickled{};
  std::thread trickler([&] { trickled = trickle(); });
  // Twelve requests 100 ms apart on one connection: four times the limit in all.
  int kept = connect_client();
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(::send(kept, kRequest.data(), kRequest.size(), MSG_NOSIGNAL), kRequest.size());
    char answer[3];
    ASSERT_EQ(::recv(kept, answer, 3, MSG_WAITALL), 3) << "request " << i;
    EXPECT_EQ(std::string_view(answer, 3), "ok\n");
    std::this_thread::sleep_for(100ms);
  }
  ::close(kept);
  trickler.join();
  EXPECT_GE(trickled, 300ms);
  EXPECT_LT(trickled, 1500ms);  // the limit, a sweep, and room for a loaded machine
}

TEST_F(Connections, WorkersHeldByTricklingClientsAreFreedWithinTheLimit) {
  start({.workers = 2, .streams = 1, .waiting = 16, .silence_limit = 10s, .request_limit = 300ms},
        serve_requests);
  auto start = Clock::now();
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 2; ++i) tricklers.emplace_back([this] { trickle(); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(request_once(), kBusyAnswer);
  std::string answer;
  while (Clock::now() - start < 3s && (answer = request_once()) != "ok\n")
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(answer, "ok\n");
  EXPECT_LT(Clock::now() - start, 1500ms);
  for (auto& trickler : tricklers) trickler.join();
}

}  // namespace
}  // namespace vorb::cli
