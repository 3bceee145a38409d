#include "vorb-cli/preview/connections.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorb::cli {

struct ConnectionServer::Shared {
  using Clock = std::chrono::steady_clock;
  struct Slot {
    Clock::time_point since;  // of the hand-over, or of the start of the event stream
    bool stream = false;
    bool ended = false;  // a stream ended to make room for a newer one, and not closed yet
  };
  // A connection a worker gives back to the accept loop, to be closed once its answer is sent.
  struct Returned {
    Connection connection;
    bool close;
    // When its last request was handed to the worker: it has waited for a new one since, whatever
    // the client saw of the answer before the accept loop took it back.
    Clock::time_point since;
  };

  ~Shared() {
    if (wake >= 0) ::close(wake);
  }

  ConnectionLimits limits;
  ServeRequest serve;
  std::weak_ptr<Shared> self;  // for a worker that starts another
  // An eventfd that wakes run(): to stop, or to take connections back. It lives as long as the
  // last worker, which may still write to it after the server object is gone.
  int wake = -1;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t workers = 0;
  std::size_t streams = 0;
  std::size_t ended_streams = 0;  // of `streams`, those ended to make room
  std::size_t open = 0;           // accepted and not closed yet, wherever they are
  bool stopping = false;
  std::deque<Connection> ready;  // a whole request each, waiting for a worker
  std::vector<Returned> returned;
  // The connections the workers serve, by descriptor: shut down (never closed) from other threads.
  std::unordered_map<int, Slot> served;
};

namespace {

using Shared = ConnectionServer::Shared;
using Clock = Shared::Clock;
using Progress = RequestParser::Progress;

// How often the accept loop closes the connections past their limits.
constexpr std::chrono::milliseconds kSweepInterval{250};
// How long an event stream's write waits for the socket.
constexpr int kStreamWaitMs = 5000;
// How long a connection that ends is drained of what its client still sends before it is closed.
constexpr std::chrono::milliseconds kLingerLimit{1000};
// What the accept loop reads of one connection at a time: what is read and not parsed yet (the
// requests a client pipelines) is kept until a worker answers the one before.
constexpr std::size_t kReadChunk = 4 * 1024;
// What it reads of one connection for one readiness event, so that one client cannot hold it.
constexpr std::size_t kReadTurn = 64 * 1024;

// How many connections must have closed since the most held at once before the accept loop gives
// their memory back to the system. A crowd that leaves over several sweeps gives back the rest of
// its memory too, once the count has held still for a sweep.
constexpr std::size_t kTrimAfter = 256;

// The most of a shared body sent to a socket at once.
constexpr std::size_t kBodyPiece = 256 * 1024;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

struct Current {
  Shared* shared = nullptr;
  int fd = -1;
  Connection* connection = nullptr;
  bool stream = false;
};
thread_local Current current;

void set_cork(int fd, int on) { ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on); }

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

bool wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, kStreamWaitMs);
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

// What a worker leaves a connection in after one request.
enum class Turn {
  Again,        // the next request was read ahead whole and the answer went out whole
  Back,         // for the accept loop: to send the rest of the answer, or to read more
  CloseAfter,   // for the accept loop, to close once the answer is sent
  StreamEnded,  // an event stream that ended: closed at once
};

// Answers the whole request of `connection` on the calling worker.
Turn serve_one(Shared& shared, Connection& connection) {
  const int fd = connection.fd();
  current = Current{&shared, fd, &connection, false};
  set_cork(fd, 1);
  bool keep = shared.serve(connection, connection.parser().take());
  set_cork(fd, 0);
  const bool stream = current.stream;
  current = Current{};
  if (stream) return Turn::StreamEnded;
  if (!keep) return Turn::CloseAfter;
  if (connection.has_pending()) return Turn::Back;
  return connection.parse_ahead() == Progress::Whole ? Turn::Again : Turn::Back;
}

// A worker: serves `first`, then whole requests that wait for a worker, in turn with the requests
// its own connections pipelined, while there are any.
void work(std::shared_ptr<Shared> shared, Connection first) {
  std::optional<Connection> next(std::move(first));
  while (next) {
    Connection connection = std::move(*next);
    next.reset();
    const int fd = connection.fd();
    {
      std::lock_guard lock(shared->mutex);
      shared->served.emplace(fd, Shared::Slot{Clock::now()});
    }
    Turn turn = serve_one(*shared, connection);
    bool close = false, wake = false;
    {
      std::lock_guard lock(shared->mutex);
      auto slot = shared->served.find(fd);
      const Shared::Slot was = slot->second;
      shared->served.erase(slot);
      if (turn == Turn::Again && !shared->stopping) {
        // Another connection's request that waits goes first.
        if (!shared->ready.empty()) {
          shared->ready.push_back(std::move(connection));
          next.emplace(std::move(shared->ready.front()));
          shared->ready.pop_front();
        } else {
          next.emplace(std::move(connection));
        }
        continue;
      }
      if (turn == Turn::StreamEnded || shared->stopping) {
        close = true;
      } else {
        // The answer is all out: the client sees its end now, and the accept loop drains and
        // closes the connection.
        if (turn == Turn::CloseAfter && !connection.has_pending()) ::shutdown(fd, SHUT_WR);
        shared->returned.push_back({std::move(connection), turn == Turn::CloseAfter, was.since});
        wake = true;
      }
      if (was.stream) {
        --shared->streams;
        if (was.ended) --shared->ended_streams;
      } else {
        --shared->workers;
      }
      if (!shared->stopping && !shared->ready.empty() && shared->workers < shared->limits.workers) {
        ++shared->workers;
        next.emplace(std::move(shared->ready.front()));
        shared->ready.pop_front();
      } else if (shared->workers == 0 && shared->streams == 0) {
        shared->idle.notify_all();
      }
    }
    if (close) close_counted(*shared, fd);
    if (wake) {
      std::uint64_t one = 1;
      (void)::write(shared->wake, &one, sizeof one);
    }
  }
}

// Starts a worker thread on `connection`, which has been counted in `workers`.
void start_worker(const std::shared_ptr<Shared>& shared, Connection connection) {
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
  start_worker(shared, std::move(connection));
}

// The accept loop's connections: those waiting for a request, for their answer to be taken, or to
// close. Runs on the thread of ConnectionServer::run() only.
class Loop {
 public:
  Loop(std::shared_ptr<Shared> shared, int epoll) : shared_(std::move(shared)), epoll_(epoll) {}

  std::size_t size() const { return held_.size(); }

  // A connection just accepted.
  bool accept(int fd) {
    return hold(Connection(fd, shared_->limits.request), Phase::Reading, Clock::now());
  }

  // Goes on with a connection whose answer was written (or that has not been answered yet), which
  // has waited for a request since `since`: sends what is left of the answer, closes it, hands its
  // next whole request to a worker, refuses it, or waits for more of it.
  void place(Connection connection, bool close_after, Clock::time_point since = Clock::now()) {
    const int fd = connection.fd();
    if (connection.has_pending()) {
      if (!hold(std::move(connection), Phase::Sending, Clock::now(), close_after))
        close_counted(*shared_, fd);
      return;
    }
    if (close_after) return linger(std::move(connection));
    switch (connection.parse_ahead()) {
      case Progress::Whole:
        return dispatch(shared_, std::move(connection));
      case Progress::Refused: {
        std::string answer = refusal_answer(connection.parser().refusal());
        if (connection.write(answer.data(), answer.size()) < 0) return close_counted(*shared_, fd);
        return place(std::move(connection), true);
      }
      case Progress::Partial:
        if (connection.input_ended()) return close_counted(*shared_, fd);
        if (!hold(std::move(connection), Phase::Reading, since)) close_counted(*shared_, fd);
        return;
    }
  }

  void on_event(int fd) {
    auto it = held_.find(fd);
    if (it == held_.end()) return;  // closed earlier in the same batch of events
    Held& held = it->second;
    switch (held.phase) {
      case Phase::Reading: {
        std::optional<Progress> progress = held.connection.read_more();
        if (!progress) return close(fd);
        if (*progress != Progress::Partial) return place(release(fd), false);
        if (!held.request_since && held.connection.parser().started())
          held.request_since = Clock::now();
        if (held.connection.parser().take_continue()) {
          if (held.connection.write(kContinue.data(), kContinue.size()) < 0) return close(fd);
          if (held.connection.has_pending()) return place(release(fd), false);
        }
        return;
      }
      case Phase::Sending: {
        if (!held.connection.send_pending()) return close(fd);
        if (held.connection.has_pending()) {
          // The client took some: its time to take the rest starts again.
          restart(fd, held, Clock::now());
          held.unsent = unsent_bytes(fd);
          return;
        }
        bool close_after = held.close_after;
        return place(release(fd), close_after);
      }
      case Phase::Lingering: {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        if (n == 0 || !would_block()) close(fd);
        return;
      }
    }
  }

  // Closes the connections past their limits, answering a request that is late 408.
  void sweep(Clock::time_point now) {
    const ConnectionLimits& limits = shared_->limits;
    std::vector<int> idle, late, untaken;
    for (auto& [fd, held] : held_) {
      switch (held.phase) {
        case Phase::Reading:
          if (held.request_since ? now - *held.request_since >= limits.request_limit
                                 : now - held.since >= limits.idle_limit) {
            (held.request_since ? late : idle).push_back(fd);
          }
          break;
        case Phase::Sending: {
          // The server writes again only once much of the socket's queue is taken, which may be
          // longer than the limit for a client that reads slowly but steadily; the queue itself
          // shrinks with every read the client makes.
          const int unsent = unsent_bytes(fd);
          if (unsent >= 0 && unsent < held.unsent) restart(fd, held, now);
          held.unsent = unsent;
          if (now - held.since >= limits.answer_limit) untaken.push_back(fd);
          break;
        }
        case Phase::Lingering:
          if (now - held.since >= kLingerLimit) idle.push_back(fd);
          break;
      }
    }
    for (int fd : idle) close(fd);
    // What the client did not take is dropped with a reset, not left to the system to deliver.
    for (int fd : untaken) {
      struct linger reset {
        1, 0
      };
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      close(fd);
    }
    for (int fd : late) {
      Connection connection = release(fd);
      std::string answer = refusal_answer({408, "the request did not arrive whole in time"});
      if (connection.write(answer.data(), answer.size()) < 0) {
        close_counted(*shared_, fd);
      } else {
        place(std::move(connection), true);
      }
    }
  }

  // Closes the connection that has waited longest; false when none waits.
  bool make_room() {
    if (by_age_.empty()) return false;
    close(by_age_.begin()->second);
    return true;
  }

  void close_all() {
    while (!held_.empty()) close(held_.begin()->first);
  }

 private:
  enum class Phase { Reading, Sending, Lingering };
  struct Held {
    Connection connection;
    Phase phase;
    Clock::time_point since;  // of the phase; for Reading, of the wait for a request
    std::optional<Clock::time_point> request_since;  // Reading: the request's first byte
    bool close_after = false;                        // Sending: close once sent
    int unsent = -1;  // Sending: bytes in the socket's queue the client had not taken, last seen
  };

  // Bytes written to the socket that the client has not taken yet, or -1 if unknown.
  static int unsent_bytes(int fd) {
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
  }

  // The connection's wait starts again at `now`: the client took some of its answer.
  void restart(int fd, Held& held, Clock::time_point now) {
    by_age_.erase({held.since, fd});
    held.since = now;
    by_age_.emplace(held.since, fd);
  }

  bool hold(Connection connection, Phase phase, Clock::time_point since, bool close_after = false) {
    const int fd = connection.fd();
    epoll_event event{};
    event.events = phase == Phase::Sending ? EPOLLOUT : EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
    std::optional<Clock::time_point> request_since;
    if (phase == Phase::Reading && connection.parser().started()) request_since = since;
    Held& held =
        held_.emplace(fd, Held{std::move(connection), phase, since, request_since, close_after})
            .first->second;
    if (phase == Phase::Sending) held.unsent = unsent_bytes(fd);
    by_age_.emplace(since, fd);
    return true;
  }

  Connection release(int fd) {
    auto it = held_.find(fd);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    by_age_.erase({it->second.since, fd});
    Connection connection = std::move(it->second.connection);
    held_.erase(it);
    return connection;
  }

  void close(int fd) {
    release(fd);
    close_counted(*shared_, fd);
  }

  // Ends the connection once its answer is out: no more is sent, and what the client still sends
  // is read and dropped until it closes too, so that the answer is not lost to a reset.
  void linger(Connection connection) {
    const int fd = connection.fd();
    ::shutdown(fd, SHUT_WR);
    if (connection.input_ended() || !hold(std::move(connection), Phase::Lingering, Clock::now())) {
      close_counted(*shared_, fd);
    }
  }

  std::shared_ptr<Shared> shared_;
  int epoll_;
  std::unordered_map<int, Held> held_;
  // The connections held, oldest phase first: the first to go when room is needed.
  std::set<std::pair<Clock::time_point, int>> by_age_;
};

}  // namespace

std::size_t connection_cap(std::size_t descriptors) {
  if (descriptors <= 512) return std::max<std::size_t>(descriptors / 2, 1);
  return std::min<std::size_t>(descriptors - 256, 8192);
}

Connection::Connection(int fd, const RequestLimits& limits) : fd_(fd), parser_(limits) {}

std::optional<Progress> Connection::read_more() {
  std::size_t read = 0;
  while (true) {
    if (parse_ahead() != Progress::Partial) return parser_.progress();
    if (read >= kReadTurn) return Progress::Partial;
    char chunk[kReadChunk];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      ahead_.assign(chunk, static_cast<std::size_t>(n));
      read += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && would_block()) return Progress::Partial;
    // A client that sent its request and then closed its side still gets the answer.
    input_ended_ = n == 0;
    return std::nullopt;
  }
}

Progress Connection::parse_ahead() {
  if (!ahead_.empty()) {
    ahead_.erase(0, parser_.feed(ahead_));
    if (ahead_.empty()) std::string().swap(ahead_);  // an idle connection keeps no buffer
  }
  return parser_.progress();
}

ssize_t Connection::write(const char* data, std::size_t size) {
  if (streaming_) {
    if (has_pending() && !send_pending()) return -1;
    if (has_pending() || !wait_for(fd_, POLLOUT)) return -1;
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    return n < 0 && would_block() ? 0 : n;
  }
  std::size_t sent = 0;
  if (!has_pending()) {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && !would_block()) return -1;
    sent = n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  pending_.append(data + sent, size - sent);
  return static_cast<ssize_t>(size);
}

bool Connection::send_body(std::shared_ptr<const SharedBody> body) {
  if (body->size() == 0) return true;
  body_ = std::move(body);
  body_sent_ = 0;
  return send_pending();
}

bool Connection::send_pending() {
  while (sent_ < pending_.size()) {
    ssize_t n =
        ::send(fd_, pending_.data() + sent_, pending_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
    } else {
      return n < 0 && would_block();
    }
  }
  std::string().swap(pending_);
  sent_ = 0;
  while (body_) {
    const std::size_t left = body_->size() - static_cast<std::size_t>(body_sent_);
    ssize_t n;
    if (body_->fd() >= 0) {
      // The kernel copies from the page cache to the socket: nothing of the file passes through
      // this process, and a piece is only taken as the socket has room for it.
      n = ::sendfile(fd_, body_->fd(), &body_sent_, std::min(left, kBodyPiece));
    } else {
      n = ::send(fd_, body_->text().data() + body_sent_, std::min(left, kBodyPiece),
                 MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) body_sent_ += n;
    }
    if (n < 0) return would_block();
    // A file cut short after its length was announced leaves the answer unfinishable.
    if (n == 0) return false;
    if (static_cast<std::size_t>(body_sent_) == body_->size()) body_.reset();
  }
  return true;
}

bool Connection::writable() const { return !streaming_ || wait_for(fd_, POLLOUT); }

ConnectionServer::ConnectionServer(int listener, ConnectionLimits limits, ServeRequest serve)
    : listener_(listener), shared_(std::make_shared<Shared>()) {
  shared_->limits = std::move(limits);
  shared_->serve = std::move(serve);
  shared_->self = shared_;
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
  for (int fd : {shared.wake, listener_}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
  }
  Loop loop(shared_, epoll);

  Clock::time_point next_sweep = Clock::now() + kSweepInterval;
  std::size_t most_open = 0;  // connections held at once since memory was last given back
  // While a crowd is leaving: the count when memory was last given back for it.
  std::optional<std::size_t> crowd_left_at;
  std::size_t last_open = 0;  // the count at the sweep before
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
        std::vector<Shared::Returned> back;
        {
          std::lock_guard lock(shared.mutex);
          running = !shared.stopping;
          back.swap(shared.returned);
        }
        for (auto& [connection, close, since] : back)
          loop.place(std::move(connection), close, since);
      } else if (fd == listener_) {
        while (true) {
          int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (client < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
              // Out of descriptors: the longest waiting connection makes room, or, with none, the
              // workers get a moment to end theirs.
              if (loop.make_room()) continue;
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (!would_block() && errno != ECONNABORTED) {
              ok = running = false;
            }
            break;
          }
          int yes = 1;
          ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
          bool full;
          {
            std::lock_guard lock(shared.mutex);
            full = shared.open >= shared.limits.connections;
            ++shared.open;
          }
          if ((full && !loop.make_room()) || !loop.accept(client)) {
            refuse(client);
            std::lock_guard lock(shared.mutex);
            --shared.open;
          }
        }
      } else {
        loop.on_event(fd);
      }
    }
    auto now = Clock::now();
    if (now >= next_sweep) {
      loop.sweep(now);
      next_sweep = now + kSweepInterval;
      // The allocator keeps what a crowd of connections freed (in the arena of each worker thread
      // that served them) for later use; once the crowd is gone it goes back to the system.
      std::size_t open;
      {
        std::lock_guard lock(shared.mutex);
        open = shared.open;
      }
      most_open = std::max(most_open, open);
      const bool crowd_left = most_open >= open + kTrimAfter;
      // Those of a crowd that closed after its memory was given back (fewer than kTrimAfter) hold
      // theirs until the next crowd otherwise.
      const bool rest_left = crowd_left_at && open < *crowd_left_at && open == last_open;
      if (crowd_left || rest_left) {
        ::malloc_trim(0);
        crowd_left_at = crowd_left ? std::optional(open) : std::nullopt;
        most_open = open;
      }
      last_open = open;
    }
  }
  loop.close_all();
  {
    std::lock_guard lock(shared.mutex);
    shared.stopping = true;
    for (Connection& connection : shared.ready) ::close(connection.fd());
    for (auto& returned : shared.returned) ::close(returned.connection.fd());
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
  if (current.shared == nullptr || current.stream) return true;
  Shared& shared = *current.shared;
  std::unique_lock lock(shared.mutex);
  if (shared.streams - shared.ended_streams >= shared.limits.streams) {
    // The stream open longest gives way, so that the newest page always gets its stream. Ended
    // streams close within a moment; until they do, no more are ended.
    if (shared.ended_streams >= shared.limits.streams) return false;
    auto oldest = shared.served.end();
    for (auto it = shared.served.begin(); it != shared.served.end(); ++it) {
      if (it->second.stream && !it->second.ended &&
          (oldest == shared.served.end() || it->second.since < oldest->second.since)) {
        oldest = it;
      }
    }
    if (oldest == shared.served.end()) return false;
    oldest->second.ended = true;
    ++shared.ended_streams;
    ::shutdown(oldest->first, SHUT_RDWR);
  }
  --shared.workers;
  ++shared.streams;
  current.stream = true;
  current.connection->start_streaming();
  Shared::Slot& slot = shared.served.at(current.fd);
  slot.stream = true;
  slot.since = Clock::now();
  // The worker this stream leaves goes to the whole request that has waited longest, if any.
  if (!shared.stopping && !shared.ready.empty() && shared.workers < shared.limits.workers) {
    ++shared.workers;
    Connection next = std::move(shared.ready.front());
    shared.ready.pop_front();
    lock.unlock();
    start_worker(shared.self.lock(), std::move(next));
  }
  return true;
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

}  // namespace vorb::cli
