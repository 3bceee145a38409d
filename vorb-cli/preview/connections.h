#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-cli/preview/request_parser.h"
#include "vorb-cli/preview/shared_body.h"

namespace vorb::cli {

// How many connections the preview holds at once, for how long, and what a request may hold.
struct ConnectionLimits {
  // Requests handled at once, one worker thread each; a whole request past it waits its turn.
  // Workers never wait for a client, only for the CPU (and now and then the disk): more of them
  // than cores would add memory, not speed.
  std::size_t workers = 16;
  // Connections held by an event stream, counted apart from `workers`. Past it the stream open
  // longest gives way to the new one.
  std::size_t streams = 64;
  // Open connections in all. Past it the connection that has waited longest (for a request, for
  // its answer to be taken, or to close) is closed to make room; a new connection is told
  // kBusyAnswer only when every open one is with a worker.
  std::size_t connections = 4096;
  // How long a connection may wait for the first byte of a request: from its accept, from the
  // hand-over of its last request to a worker, or from the moment the client took an answer that
  // had to wait for it.
  std::chrono::milliseconds idle_limit{10000};
  // How long a request may take to arrive whole, from its first byte: past it the request is
  // answered 408 and the connection closed.
  std::chrono::milliseconds request_limit{10000};
  // How long the client may go without taking any of an answer that did not fit the socket at
  // once: a client that reads a large file slowly but steadily gets it whole, and so does one that
  // pauses (a paused download, a media element with a full buffer) for up to a minute between two
  // pieces, as long as nginx's send_timeout.
  std::chrono::milliseconds answer_limit{60000};
  // What each request may hold.
  RequestLimits request{};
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

// One client connection: its socket, the parser of its requests with what was read ahead and not
// parsed yet, and what was written to it and not sent yet. Only the accept loop reads the socket;
// a worker answers the request the parser holds whole and parses only what was read ahead.
class Connection {
 public:
  Connection(int fd, const RequestLimits& limits);

  int fd() const { return fd_; }

  // Reads what the socket has, without waiting, while the parser needs more. Whole, Refused, or
  // Partial; none when the client closed its side or the socket failed before a whole request.
  std::optional<RequestParser::Progress> read_more();
  // Parses what was read ahead, reading nothing.
  RequestParser::Progress parse_ahead();
  RequestParser& parser() { return parser_; }
  // Whether the client closed its side: no request comes after those read ahead.
  bool input_ended() const { return input_ended_; }

  // Writes `size` bytes. Unless streaming, never waits: what the socket does not take at once is
  // kept, in order, for send_pending(). -1 when the connection failed.
  ssize_t write(const char* data, std::size_t size);
  // Sends the whole of `body` after what was written, in pieces as the socket takes them, so that
  // the connection holds none of it whatever its size; what the socket does not take at once is
  // left to send_pending(). False when the connection failed. Not for a streaming connection.
  bool send_body(std::shared_ptr<const SharedBody> body);
  // Sends what was kept, without waiting; false when the connection failed, or when the file
  // being sent ended before its announced size.
  bool send_pending();
  bool has_pending() const { return sent_ < pending_.size() || body_ != nullptr; }
  // Whether a write would be taken: at once unless streaming, else when the socket takes it within
  // the wait.
  bool writable() const;
  // From now on writes wait for the socket (up to 5 s each), as an event stream needs.
  void start_streaming() { streaming_ = true; }

 private:
  int fd_;
  RequestParser parser_;
  std::string ahead_;  // read and not parsed: the requests pipelined behind the current one
  bool input_ended_ = false;
  bool streaming_ = false;
  std::string pending_;
  std::size_t sent_ = 0;
  std::shared_ptr<const SharedBody> body_;  // sent after pending_
  off_t body_sent_ = 0;
};

// Answers the whole request of a connection (which the parser holds) by writing to it; whether the
// connection stays open for the next.
using ServeRequest = std::function<bool(Connection&, HttpRequest request)>;

// Accepts the connections of a listening socket on the thread that calls run(), reads and parses
// each until a whole request is there, refusing what its limits or its framing refuse, and only
// then hands it to a worker thread, which answers it, and the next request read ahead when that
// is whole and the answer went out whole, before it gives the connection back; another
// connection's whole request waiting for a worker goes first. An answer the client does not take
// at once is sent by the accept loop. So silent, idle, slowly sending and slowly reading clients
// cost a descriptor, not a thread. Accepted sockets send without delay (TCP_NODELAY) and are
// corked while a worker writes, so that an answer written in pieces leaves in one segment at
// flush_connection(). A connection that ends is drained for a moment before it is closed, so that
// the client reads its last answer rather than a reset.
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

// Counts the connection as an event stream from now on instead of a served request, with writes
// that wait; when the streams are at their cap, the one open longest is ended to make room. False
// (and no change) only when the streams that were ended have not closed yet.
bool become_event_stream();

// Whether the client closed or reset the connection, or its stream was ended to make room.
bool client_gone();

// Sends what was written so far at once.
void flush_connection();

}  // namespace vorb::cli
