#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorb::cli {

// How many connections the preview holds at once, and for how long.
struct ConnectionLimits {
  // Requests handled at once, one worker thread each; a whole request past it waits its turn.
  std::size_t workers = 128;
  // Connections held by an event stream, counted apart from `workers`.
  std::size_t streams = 64;
  // Open connections in all. Past it the connection that has waited longest without a whole
  // request (silent, idle after an answer, or sending one unfinished) is closed to make room; a
  // new connection is told kBusyAnswer only when every open one is busy with a request or stream.
  std::size_t connections = 4096;
  // How long a connection may wait without a whole request: from its accept, or from the end of
  // the handling of its last request.
  std::chrono::milliseconds idle_limit{10000};
  // How long a worker may spend on a connection without handling a request: reading the part of
  // a request that was not there whole (a chunked body), or the rest of a request that never
  // comes. Past it the connection is shut down. Event streams are not limited.
  std::chrono::milliseconds request_limit{10000};
};

// The answer given to a connection that finds no room, before it is closed.
inline constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 37\r\n"
    "Connection: close\r\n"
    "\r\n"
    "The preview is busy; try again soon.\n";

// The most connections to hold open with `descriptors` descriptors allowed to the process: room is
// left for what builds open (the renderer's pipes, the files they copy), and at most 8192.
std::size_t connection_cap(std::size_t descriptors);

// Whether `bytes` begin with a whole HTTP request: a head ended by an empty line and as many body
// bytes as its Content-Length says. A head that announces a body of another kind (chunked, or
// after "Expect: 100-continue") or of more than 1 MiB counts as whole once the head is there: its
// worker reads the rest.
bool holds_whole_request(std::string_view bytes);

// One client connection while a worker serves it: its socket, with what was read from it and not
// yet consumed in front. Reads and writes wait up to 5 s.
class Connection {
 public:
  Connection(int fd, std::string buffered);

  int fd() const { return fd_; }
  // Reads up to `size` bytes: those read ahead first, else from the socket. 0 at the end, -1 on an
  // error or when nothing came in time.
  ssize_t read(char* data, std::size_t size);
  // Writes up to `size` bytes once the socket takes them; the number written, or -1.
  ssize_t write(const char* data, std::size_t size);
  // Whether read() has something at once or the socket has within the wait.
  bool readable() const;
  bool writable() const;
  // Whether what was read ahead holds a whole request (holds_whole_request).
  bool request_waiting() const;
  // What was read ahead and not consumed.
  std::string take_unread();

 private:
  int fd_;
  std::string buffer_;
  std::size_t consumed_ = 0;
};

// Handles one request of a connection that holds one whole, answering it; whether the connection
// stays open for the next.
using ServeRequest = std::function<bool(Connection&)>;

// Accepts the connections of a listening socket on the thread that calls run(), reads each until
// a whole request is there, and only then hands it to a worker thread, which answers it and every
// request pipelined behind it, in order, before it gives the connection back: silent, idle and
// slowly sending connections cost a descriptor, not a thread. Accepted sockets send without delay
// (TCP_NODELAY) and are corked while a worker writes, so that an answer written in pieces leaves
// in one segment at flush_connection().
class ConnectionServer {
 public:
  // `listener` is a bound, listening socket, owned by the caller.
  ConnectionServer(int listener, ConnectionLimits limits, ServeRequest serve);
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Accepts and serves connections until stop(). Returns false when accepting failed for another
  // reason than a stop.
  bool run();
  // Ends run(), closes the connections that wait and shuts down the served ones, so that their
  // workers end. Safe from any thread, more than once.
  void stop();
  // Waits up to `limit` for every worker to end; whether they all did.
  bool wait_idle(std::chrono::milliseconds limit);

  struct Shared;

 private:
  int listener_;
  std::shared_ptr<Shared> shared_;
};

// Raises the soft limit of open descriptors to the hard one (at most 65536), so that idle
// connections a browser keeps do not run the server out of descriptors; the soft limit after it.
std::size_t raise_descriptor_limit();

// ---- The connection that the calling worker serves (no effect on other threads) ----

// Counts the connection as an event stream from now on instead of a served request; false (and
// no change) when the event streams are at their cap.
bool become_event_stream();

// Whether the client closed or reset the connection.
bool client_gone();

// Marks the calling worker's connection as handling a request for as long as it lives: the
// connection is not shut down for ConnectionLimits::request_limit meanwhile, and its time starts
// again when it ends.
class HandlingRequest {
 public:
  HandlingRequest();
  ~HandlingRequest();
  HandlingRequest(const HandlingRequest&) = delete;
  HandlingRequest& operator=(const HandlingRequest&) = delete;
};

// Sends what was written so far at once.
void flush_connection();

// Writes `bytes` and ends the connection: the worker's later writes and reads fail.
void answer_and_close(std::string_view bytes);

}  // namespace vorb::cli
