#include "vorb-cli/preview/connections.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vorb::cli {
namespace {

using namespace std::chrono_literals;

// A ConnectionServer on an ephemeral loopback port whose workers read one byte and answer "ok",
// except that a "b" holds its worker until release().
class Connections : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 64), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    server_.emplace(listener_, limits, [this](int fd) {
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

}  // namespace
}  // namespace vorb::cli
