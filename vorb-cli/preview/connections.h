#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace vorb::cli {

// How many connections the preview holds at once.
struct ConnectionLimits {
  std::size_t workers = 128;   // connections being served, one worker thread each
  std::size_t streams = 64;    // connections held by an event stream, counted apart from `workers`
  std::size_t waiting = 2048;  // accepted connections whose client has not sent anything yet
  // How long an accepted connection may stay silent before it is closed.
  std::chrono::milliseconds silence_limit{10000};
  // How long a served connection may go without a request being handled: from its accept, and
  // from the end of each request's handling (the writing of its answer included), until the next
  // request has been read whole. Past it the connection is shut down, so that clients sending a
  // request a byte at a time cannot hold the workers. Event streams are not limited.
  std::chrono::milliseconds request_limit{10000};
};

// The answer given to a connection past a cap, before it is closed.
inline constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 37\r\n"
    "Connection: close\r\n"
    "\r\n"
    "The preview is busy; try again soon.\n";

// Accepts the connections of a listening socket on the thread that calls run(), and serves each on
// a worker thread of its own once its client has sent something, so that idle connections cost a
// descriptor, not a thread. Past a cap a connection gets kBusyAnswer and is closed; the others are
// served as before. Accepted sockets send without delay (TCP_NODELAY) and are corked while a
// worker writes, so that an answer written in pieces leaves in one segment at flush_connection().
class ConnectionServer {
 public:
  // `listener` is a bound, listening socket, owned by the caller. `serve` runs on a worker with a
  // connection's descriptor, which it must close.
  ConnectionServer(int listener, ConnectionLimits limits, std::function<void(int fd)> serve);
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Accepts and hands out connections until stop(). Returns false when accepting failed for
  // another reason than a stop.
  bool run();
  // Ends run(), closes the connections still waiting and shuts down the served ones, so that
  // their workers end. Safe from any thread, more than once.
  void stop();
  // Waits up to `limit` for every worker to end; whether they all did.
  bool wait_idle(std::chrono::milliseconds limit);

  struct Shared;

 private:
  int listener_;
  std::shared_ptr<Shared> shared_;
};

// Raises the soft limit of open descriptors to the hard one (at most 65536), so that idle
// connections a browser keeps do not run the server out of descriptors.
void raise_descriptor_limit();

// ---- The connection that the calling worker serves (no effect on other threads) ----

// Counts the connection as an event stream from now on instead of a served request; false (and
// no change) when the event streams are at their cap.
bool become_event_stream();

// Whether the client closed or reset the connection.
bool client_gone();

// Marks the calling worker's connection as handling a request for as long as it lives: the
// connection is not shut down for ConnectionLimits::request_limit meanwhile, and its time for the
// next request starts when it ends.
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
