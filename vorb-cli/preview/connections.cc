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
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorb-base/unicode.h"

namespace vorb::cli {

struct ConnectionServer::Shared {
  using Clock = std::chrono::steady_clock;
  struct Slot {
    Clock::time_point since;  // of the hand-over, or of the end of the last request's handling
    bool handling = false;    // a request is being handled: the connection is not timed
    bool stream = false;      // an event stream: the connection is never timed
  };

  ~Shared() {
    if (wake >= 0) ::close(wake);
  }

  ConnectionLimits limits;
  ServeRequest serve;
  // An eventfd that wakes run(): to stop, or to take connections back. It lives as long as the
  // last worker, which may still write to it after the server object is gone.
  int wake = -1;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t workers = 0;
  std::size_t streams = 0;
  std::size_t open = 0;  // accepted and not closed yet, wherever they are
  bool stopping = false;
  std::deque<Connection> ready;  // a whole request each, waiting for a worker
  // Given back by workers to wait for their next request, each with the end of its last handling.
  std::vector<std::pair<Connection, Clock::time_point>> returned;
  // The connections the workers serve, by descriptor: shut down (never closed) from other threads.
  std::unordered_map<int, Slot> served;
};

namespace {

using Shared = ConnectionServer::Shared;
using Clock = Shared::Clock;

// How often the accept loop closes the connections past their limits.
constexpr std::chrono::milliseconds kSweepInterval{500};
// How long a worker's read or write waits for the socket.
constexpr int kIoWaitMs = 5000;
// What the accept loop reads of a connection at most before it hands it to a worker whole or not:
// a head larger than this is the request parser's to refuse.
constexpr std::size_t kReadAhead = 16 * 1024;
// A larger body is read by the worker, not waited for by the accept loop.
constexpr std::size_t kMaxBufferedBody = 1024 * 1024;

struct Current {
  Shared* shared = nullptr;
  int fd = -1;
  bool stream = false;
};
thread_local Current current;

void set_cork(int fd, int on) { ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on); }

void configure(int fd) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  timeval timeout{kIoWaitMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, kIoWaitMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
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

void close_counted(Shared& shared, int fd) {
  ::close(fd);
  std::lock_guard lock(shared.mutex);
  --shared.open;
}

// The value of the first header `name` of a request head (its lines after the request line).
std::optional<std::string_view> head_value(std::string_view head, std::string_view name) {
  size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    size_t start = at + 2;
    size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        base::ascii_iequals(base::trim_white_space(line.substr(0, colon)), name)) {
      return base::trim_white_space(line.substr(colon + 1));
    }
    at = end;
  }
  return std::nullopt;
}

// Serves the requests of `connection` while a whole one is there, then gives it back to the
// accept loop or closes it. Returns whether the connection was an event stream.
bool serve_connection(Shared& shared, Connection connection) {
  const int fd = connection.fd();
  {
    std::lock_guard lock(shared.mutex);
    shared.served.emplace(fd, Shared::Slot{Clock::now()});
  }
  current = Current{&shared, fd, false};
  set_cork(fd, 1);
  bool keep = true;
  while (keep) {
    keep = shared.serve(connection);
    if (!keep || !connection.request_waiting()) break;
    std::lock_guard lock(shared.mutex);
    if (shared.stopping) keep = false;
  }
  set_cork(fd, 0);
  const bool stream = current.stream;
  current = Current{};
  bool returned = false;
  {
    std::lock_guard lock(shared.mutex);
    auto slot = shared.served.find(fd);
    // Idle from the end of its last handling, which comes before its answer is sent.
    Clock::time_point idle_since = slot->second.since;
    shared.served.erase(slot);
    if (keep && !stream && !shared.stopping) {
      shared.returned.emplace_back(std::move(connection), idle_since);
      returned = true;
    }
  }
  if (returned) {
    std::uint64_t one = 1;
    (void)::write(shared.wake, &one, sizeof one);
  } else {
    close_counted(shared, fd);
  }
  return stream;
}

// A worker: serves `first`, then whole requests that waited for a worker, while there are any.
void work(std::shared_ptr<Shared> shared, Connection first) {
  std::optional<Connection> next(std::move(first));
  while (next) {
    bool stream = serve_connection(*shared, std::move(*next));
    next.reset();
    std::lock_guard lock(shared->mutex);
    --(stream ? shared->streams : shared->workers);
    if (!shared->stopping && !shared->ready.empty() && shared->workers < shared->limits.workers) {
      ++shared->workers;
      next.emplace(std::move(shared->ready.front()));
      shared->ready.pop_front();
    } else if (shared->workers == 0 && shared->streams == 0) {
      shared->idle.notify_all();
    }
  }
}

// Hands a connection that holds a whole request to a worker, or queues it for the next free one.
void dispatch(const std::shared_ptr<Shared>& shared, Connection connection) {
  {
    std::lock_guard lock(shared->mutex);
    if (shared->stopping) {
      ::close(connection.fd());
      --shared->open;
      return;
    }
    if (shared->workers >= shared->limits.workers) {
      shared->ready.push_back(std::move(connection));
      return;
    }
    ++shared->workers;
  }
  auto box = std::make_shared<Connection>(std::move(connection));
  try {
    std::thread([shared, box] { work(shared, std::move(*box)); }).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard lock(shared->mutex);
      --shared->workers;
      --shared->open;
    }
    refuse(box->fd());
  }
}

}  // namespace

std::size_t connection_cap(std::size_t descriptors) {
  if (descriptors <= 512) return std::max<std::size_t>(descriptors / 2, 1);
  return std::min<std::size_t>(descriptors - 256, 8192);
}

bool holds_whole_request(std::string_view bytes) {
  size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  std::string_view head = bytes.substr(0, end + 2);
  if (head_value(head, "transfer-encoding") || head_value(head, "expect")) return true;
  std::size_t length = 0;
  if (auto value = head_value(head, "content-length")) {
    if (value->empty() || value->size() > 12 ||
        value->find_first_not_of("0123456789") != std::string_view::npos) {
      return true;  // the parser's to refuse
    }
    for (char c : *value) length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length > kMaxBufferedBody || bytes.size() - (end + 4) >= length;
}

Connection::Connection(int fd, std::string buffered) : fd_(fd), buffer_(std::move(buffered)) {}

ssize_t Connection::read(char* data, std::size_t size) {
  if (consumed_ == buffer_.size()) {
    buffer_.clear();
    consumed_ = 0;
    if (!wait_for(fd_, POLLIN)) return -1;
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return n;
    buffer_.assign(chunk, static_cast<std::size_t>(n));
  }
  std::size_t n = std::min(size, buffer_.size() - consumed_);
  std::memcpy(data, buffer_.data() + consumed_, n);
  consumed_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Connection::write(const char* data, std::size_t size) {
  if (!wait_for(fd_, POLLOUT)) return -1;
  return ::send(fd_, data, size, MSG_NOSIGNAL);
}

bool Connection::readable() const { return consumed_ < buffer_.size() || wait_for(fd_, POLLIN); }

bool Connection::writable() const { return wait_for(fd_, POLLOUT); }

bool Connection::request_waiting() const {
  return holds_whole_request(std::string_view(buffer_).substr(consumed_));
}

std::string Connection::take_unread() {
  std::string rest = buffer_.substr(consumed_);
  buffer_.clear();
  consumed_ = 0;
  return rest;
}

ConnectionServer::ConnectionServer(int listener, ConnectionLimits limits, ServeRequest serve)
    : listener_(listener), shared_(std::make_shared<Shared>()) {
  shared_->limits = limits;
  shared_->serve = std::move(serve);
  shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wake < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ConnectionServer::~ConnectionServer() = default;

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 65536));
}

bool ConnectionServer::run() {
  Shared& shared = *shared_;
  int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return false;
  ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
  auto watch = [epoll](int fd) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
  };
  watch(shared.wake);
  watch(listener_);

  // Connections without a whole request, with what they sent so far, oldest first in `by_age`.
  struct Waiting {
    std::string buffer;
    Clock::time_point since;
  };
  std::unordered_map<int, Waiting> waiting;
  std::set<std::pair<Clock::time_point, int>> by_age;
  auto add = [&](int fd, std::string buffer, Clock::time_point since) {
    if (!watch(fd)) return false;
    waiting.emplace(fd, Waiting{std::move(buffer), since});
    by_age.emplace(since, fd);
    return true;
  };
  auto remove = [&](int fd) {
    auto it = waiting.find(fd);
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    by_age.erase({it->second.since, fd});
    std::string buffer = std::move(it->second.buffer);
    waiting.erase(it);
    return buffer;
  };
  auto close_waiting = [&](int fd) {
    remove(fd);
    close_counted(shared, fd);
  };
  // Closes the connection that has waited longest; false when none waits.
  auto make_room = [&] {
    if (by_age.empty()) return false;
    close_waiting(by_age.begin()->second);
    return true;
  };
  auto read_ahead = [&](int fd) {
    Waiting& w = waiting.at(fd);
    bool ended = false, failed = false;
    char chunk[4096];
    while (w.buffer.size() < kReadAhead) {
      ssize_t n =
          ::recv(fd, chunk, std::min(sizeof chunk, kReadAhead - w.buffer.size()), MSG_DONTWAIT);
      if (n > 0) {
        w.buffer.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) ended = true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failed = true;
      break;
    }
    if (failed || (ended && w.buffer.empty())) return close_waiting(fd);
    // A client that sent its request and then closed its side still gets the answer.
    if (ended || w.buffer.size() >= kReadAhead || holds_whole_request(w.buffer)) {
      std::string buffer = remove(fd);
      dispatch(shared_, Connection(fd, std::move(buffer)));
    }
  };

  Clock::time_point next_sweep = Clock::now() + kSweepInterval;
  bool ok = true;
  bool running = true;
  epoll_event events[64];
  while (running) {
    int count = ::epoll_wait(epoll, events, 64, static_cast<int>(kSweepInterval.count()));
    if (count < 0 && errno != EINTR) {
      ok = false;
      break;
    }
    for (int i = 0; i < count && running; ++i) {
      int fd = events[i].data.fd;
      if (fd == shared.wake) {
        std::uint64_t value;
        (void)::read(shared.wake, &value, sizeof value);
        std::vector<std::pair<Connection, Clock::time_point>> back;
        {
          std::lock_guard lock(shared.mutex);
          running = !shared.stopping;
          back.swap(shared.returned);
        }
        for (auto& [connection, since] : back) {
          int back_fd = connection.fd();
          if (!add(back_fd, connection.take_unread(), since)) close_counted(shared, back_fd);
        }
      } else if (fd == listener_) {
        while (true) {
          int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          if (client < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
              // Out of descriptors: the longest waiting connection makes room, or, with none, the
              // workers get a moment to end theirs.
              if (make_room()) continue;
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                       errno != ECONNABORTED) {
              ok = running = false;
            }
            break;
          }
          configure(client);
          bool full;
          {
            std::lock_guard lock(shared.mutex);
            full = shared.open >= shared.limits.connections;
            ++shared.open;
          }
          if ((full && !make_room()) || !add(client, {}, Clock::now())) {
            refuse(client);
            std::lock_guard lock(shared.mutex);
            --shared.open;
          }
        }
      } else if (waiting.contains(fd)) {
        // (An event of this batch may be for a connection closed earlier in it.)
        read_ahead(fd);
      }
    }
    auto now = Clock::now();
    if (now >= next_sweep) {
      while (!by_age.empty() && now - by_age.begin()->first >= shared.limits.idle_limit)
        close_waiting(by_age.begin()->second);
      {
        // Shut down, not closed: the worker owns the connection and ends on the failed read.
        std::lock_guard lock(shared.mutex);
        for (auto& [served_fd, slot] : shared.served) {
          if (!slot.handling && !slot.stream && now - slot.since >= shared.limits.request_limit)
            ::shutdown(served_fd, SHUT_RDWR);
        }
      }
      next_sweep = now + kSweepInterval;
    }
  }
  while (!waiting.empty()) close_waiting(waiting.begin()->first);
  {
    std::lock_guard lock(shared.mutex);
    shared.stopping = true;
    for (Connection& connection : shared.ready) ::close(connection.fd());
    for (auto& [connection, since] : shared.returned) ::close(connection.fd());
    shared.open -= shared.ready.size() + shared.returned.size();
    shared.ready.clear();
    shared.returned.clear();
  }
  ::close(epoll);
  return ok;
}

void ConnectionServer::stop() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  for (auto& [fd, slot] : shared_->served) ::shutdown(fd, SHUT_RDWR);
  std::uint64_t one = 1;
  (void)::write(shared_->wake, &one, sizeof one);
}

bool ConnectionServer::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  return shared_->idle.wait_for(lock, limit,
                                [&] { return shared_->workers == 0 && shared_->streams == 0; });
}

bool become_event_stream() {
  if (current.shared == nullptr) return true;
  if (current.stream) return true;
  Shared& shared = *current.shared;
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
