#include "vorb-cli/preview/connections.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace vorb::cli {

struct ConnectionServer::Shared {
  using Clock = std::chrono::steady_clock;
  struct Slot {
    Clock::time_point since;  // of the accept, or of the end of the last request's handling
    bool handling = false;    // a request is being handled: the connection is not timed
    bool stream = false;      // an event stream: the connection is never timed
  };

  ConnectionLimits limits;
  std::function<void(int)> serve;
  int wake = -1;  // an eventfd that ends run()
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t workers = 0;
  std::size_t streams = 0;
  bool stopping = false;
  // A duplicate of each served connection's descriptor, owned here: it can be shut down or polled
  // even after the worker's own descriptor was closed, without touching a reused number.
  std::unordered_map<int, Slot> served;
};

namespace {

using Clock = ConnectionServer::Shared::Clock;

// How often the accept loop closes the connections past their limits.
constexpr std::chrono::milliseconds kSweepInterval{500};

struct Current {
  ConnectionServer::Shared* shared = nullptr;
  int fd = -1;  // the duplicate
  bool stream = false;
};
thread_local Current current;

void set_cork(int fd, int on) { ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on); }

void configure(int fd) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Answers kBusyAnswer without ever blocking, and closes. What the client sent is read first, so
// that closing does not reset the connection before the answer arrives.
void refuse(int fd) {
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
  (void)::send(fd, kBusyAnswer.data(), kBusyAnswer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

void finish(ConnectionServer::Shared& shared, int dup_fd, bool stream) {
  std::lock_guard lock(shared.mutex);
  shared.served.erase(dup_fd);
  ::close(dup_fd);
  --(stream ? shared.streams : shared.workers);
  if (shared.workers == 0 && shared.streams == 0) shared.idle.notify_all();
}

// Starts a worker for `fd`, accepted at `accepted`, or refuses it when every worker is busy.
void dispatch(const std::shared_ptr<ConnectionServer::Shared>& shared, int fd,
              Clock::time_point accepted) {
  int dup_fd = -1;
  {
    std::lock_guard lock(shared->mutex);
    if (!shared->stopping && shared->workers < shared->limits.workers)
      dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup_fd >= 0) {
      ++shared->workers;
      shared->served.emplace(dup_fd, ConnectionServer::Shared::Slot{accepted});
    }
  }
  if (dup_fd < 0) return refuse(fd);
  try {
    std::thread([shared, fd, dup_fd] {
      current = Current{shared.get(), dup_fd, false};
      set_cork(fd, 1);
      shared->serve(fd);
      bool stream = current.stream;
      current = Current{};
      finish(*shared, dup_fd, stream);
    }).detach();
  } catch (const std::system_error&) {
    finish(*shared, dup_fd, false);
    refuse(fd);
  }
}

}  // namespace

ConnectionServer::ConnectionServer(int listener, ConnectionLimits limits,
                                   std::function<void(int fd)> serve)
    : listener_(listener), shared_(std::make_shared<Shared>()) {
  shared_->limits = limits;
  shared_->serve = std::move(serve);
  shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wake < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ConnectionServer::~ConnectionServer() {
  // Workers never touch the eventfd, so it can go even when some still run.
  ::close(shared_->wake);
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool ConnectionServer::run() {
  int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return false;
  ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
  auto watch = [epoll](int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
  };
  watch(shared_->wake, EPOLLIN);
  watch(listener_, EPOLLIN);

  std::unordered_map<int, Clock::time_point> waiting;
  auto drop = [&](int fd) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    waiting.erase(fd);
  };
  Clock::time_point next_sweep = Clock::now() + kSweepInterval;
  bool ok = true;
  bool running = true;
  epoll_event events[64];
  while (running) {
    int count = ::epoll_wait(epoll, events, 64, kSweepInterval.count());
    if (count < 0 && errno != EINTR) {
      ok = false;
      break;
    }
    for (int i = 0; i < count; ++i) {
      int fd = events[i].data.fd;
      if (fd == shared_->wake) {
        running = false;
      } else if (fd == listener_) {
        while (true) {
          int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          if (client < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
              // Out of descriptors: the oldest silent connection makes room, or, with none, the
              // workers get a moment to end theirs.
              auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                             [](auto& a, auto& b) { return a.second < b.second; });
              if (oldest != waiting.end()) {
                int fd = oldest->first;
                drop(fd);
                ::close(fd);
                continue;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                       errno != ECONNABORTED) {
              ok = running = false;
            }
            break;
          }
          configure(client);
          if (waiting.size() >= shared_->limits.waiting || !watch(client, EPOLLIN | EPOLLRDHUP)) {
            refuse(client);
            continue;
          }
          waiting.emplace(client, Clock::now());
        }
      } else {
        // An event of this batch may be for a connection closed earlier in it to make room.
        auto it = waiting.find(fd);
        if (it == waiting.end()) continue;
        Clock::time_point accepted = it->second;
        drop(fd);
        dispatch(shared_, fd, accepted);
      }
    }
    auto now = Clock::now();
    if (now >= next_sweep) {
      for (auto it = waiting.begin(); it != waiting.end();) {
        if (now - it->second < shared_->limits.silence_limit) {
          ++it;
          continue;
        }
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, it->first, nullptr);
        ::close(it->first);
        it = waiting.erase(it);
      }
      {
        // Shut down, not closed: the worker owns the connection and ends on the failed read.
        std::lock_guard lock(shared_->mutex);
        for (auto& [fd, slot] : shared_->served) {
          if (!slot.handling && !slot.stream && now - slot.since >= shared_->limits.request_limit)
            ::shutdown(fd, SHUT_RDWR);
        }
      }
      next_sweep = now + kSweepInterval;
    }
  }
  for (auto& [fd, since] : waiting) ::close(fd);
  ::close(epoll);
  return ok;
}

void ConnectionServer::stop() {
  std::uint64_t one = 1;
  (void)::write(shared_->wake, &one, sizeof one);
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  for (auto& [fd, slot] : shared_->served) ::shutdown(fd, SHUT_RDWR);
}

bool ConnectionServer::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  return shared_->idle.wait_for(lock, limit,
                                [&] { return shared_->workers == 0 && shared_->streams == 0; });
}

bool become_event_stream() {
  if (current.shared == nullptr) return true;
  if (current.stream) return true;
  ConnectionServer::Shared& shared = *current.shared;
  std::lock_guard lock(shared.mutex);
  if (shared.streams >= shared.limits.streams) return false;
  --shared.workers;
  ++shared.streams;
  current.stream = true;
  shared.served.at(current.fd).stream = true;
  return true;
}

HandlingRequest::HandlingRequest() {
  if (current.shared == nullptr) return;
  std::lock_guard lock(current.shared->mutex);
  current.shared->served.at(current.fd).handling = true;
}

HandlingRequest::~HandlingRequest() {
  if (current.shared == nullptr) return;
  std::lock_guard lock(current.shared->mutex);
  auto& slot = current.shared->served.at(current.fd);
  slot.handling = false;
  slot.since = Clock::now();
}

bool client_gone() {
  if (current.fd < 0) return false;
  pollfd entry{current.fd, POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void flush_connection() {
  if (current.fd < 0) return;
  set_cork(current.fd, 0);
  set_cork(current.fd, 1);
}

void answer_and_close(std::string_view bytes) {
  if (current.fd < 0) return;
  while (!bytes.empty()) {
    ssize_t sent = ::send(current.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(current.fd, SHUT_RDWR);
}

}  // namespace vorb::cli
