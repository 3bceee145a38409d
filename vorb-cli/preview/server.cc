// The one translation unit that speaks to the HTTP library: it binds the port, adapts requests
// and answers to the framework-free routes, and streams build events.

#include "vorb-cli/preview/server.h"

#include <arpa/inet.h>
// The HTTP library includes <iostream> without using the standard streams; each translation unit
// that includes it runs the streams' set-up at every start of the program, before main, whatever
// the command. Marking the header as already included keeps that cost out of every other command.
#define _GLIBCXX_IOSTREAM 1
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "vorb-base/error.h"
#include "vorb-base/interrupt.h"
#include "vorb-base/process.h"
#include "vorb-base/shared_library.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/preview/connections.h"
#include "vorb-cli/preview/routes.h"
#include "vorb-cli/preview/watch.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {
namespace {

// cpp-httplib, loaded when the preview server starts: Debian's header only declares the library,
// which lives in a shared object that brings OpenSSL, zlib, brotli and a second C++ runtime, and
// no other command needs it. Its C++ functions are bound by their mangled names and called with
// the object as the first argument, which is how the C++ ABI passes `this`.
struct Httplib {
  static constexpr const char* kSoname = "libcpp-httplib.so.0.11";
  using Server = httplib::Server;

  void (*construct)(Server*);
  Server& (*set_pre_routing_handler)(Server*, Server::HandlerWithResponse);
  Server& (*set_socket_options)(Server*, httplib::SocketOptions);
  Server& (*set_keep_alive_max_count)(Server*, size_t);
  Server& (*set_keep_alive_timeout)(Server*, time_t);
  bool (*bind_to_port)(Server*, const std::string&, int, int);
  int (*bind_to_any_port)(Server*, const std::string&, int);
  bool (*process_request)(Server*, httplib::Stream&, bool, bool&,
                          const std::function<void(httplib::Request&)>&);
  Server& (*set_logger)(Server*, httplib::Logger);
  void (*set_header)(httplib::Response*, const std::string&, const std::string&);
  void (*set_content)(httplib::Response*, const std::string&, const std::string&);
  void (*set_chunked_content_provider)(httplib::Response*, const std::string&,
                                       httplib::ContentProviderWithoutLength,
                                       httplib::ContentProviderResourceReleaser);

  explicit Httplib(const base::SharedLibrary& lib) {
#define VORB_STRING "RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"
    lib.bind(construct, "_ZN7httplib6ServerC1Ev");
    lib.bind(set_pre_routing_handler,
             "_ZN7httplib6Server23set_pre_routing_handlerESt8functionIFNS0_15HandlerResponseERKNS_"
             "7RequestERNS_8ResponseEEE");
    lib.bind(set_socket_options, "_ZN7httplib6Server18set_socket_optionsESt8functionIFviEE");
    lib.bind(set_keep_alive_max_count, "_ZN7httplib6Server24set_keep_alive_max_countEm");
    lib.bind(set_keep_alive_timeout, "_ZN7httplib6Server22set_keep_alive_timeoutEl");
    lib.bind(bind_to_port, "_ZN7httplib6Server12bind_to_portE" VORB_STRING "ii");
    lib.bind(bind_to_any_port, "_ZN7httplib6Server16bind_to_any_portE" VORB_STRING "i");
    lib.bind(process_request,
             "_ZN7httplib6Server15process_requestERNS_6StreamEbRbRKSt8functionIFvRNS_7RequestEEE");
    lib.bind(set_logger,
             "_ZN7httplib6Server10set_loggerESt8functionIFvRKNS_7RequestERKNS_8ResponseEEE");
    lib.bind(set_header, "_ZN7httplib8Response10set_headerE" VORB_STRING "S8_");
    lib.bind(set_content, "_ZN7httplib8Response11set_contentE" VORB_STRING "S8_");
    lib.bind(set_chunked_content_provider,
             "_ZN7httplib8Response28set_chunked_content_providerE" VORB_STRING
             "St8functionIFbmRNS_8DataSinkEEES9_IFvbEE");
#undef VORB_STRING
  }
};

const Httplib& http() { return base::loaded_library<Httplib>(); }

// A server made by the library's constructor on storage from this program; deleting it runs the
// library's virtual destructor, which frees the storage.
std::unique_ptr<httplib::Server> new_server() {
  void* storage = ::operator new(sizeof(httplib::Server));
  auto* server = static_cast<httplib::Server*>(storage);
  try {
    http().construct(server);
  } catch (...) {
    ::operator delete(storage);
    throw;
  }
  return std::unique_ptr<httplib::Server>(server);
}

// The address of one end of a connected socket, as text and port.
void socket_end(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return;
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// The library's view of a connection: it reads the request the connection's parser read whole,
// in the form library_request() gives it, and writes its answer to the connection.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Connection& connection, std::string request)
      : connection_(connection), request_(std::move(request)) {}
  bool is_readable() const override { return read_ < request_.size(); }
  bool is_writable() const override { return connection_.writable(); }
  ssize_t read(char* data, size_t size) override {
    size = std::min(size, request_.size() - read_);
    std::memcpy(data, request_.data() + read_, size);
    read_ += size;
    return static_cast<ssize_t>(size);
  }
  ssize_t write(const char* data, size_t size) override { return connection_.write(data, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    socket_end(connection_.fd(), true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    socket_end(connection_.fd(), false, ip, port);
  }
  socket_t socket() const override { return connection_.fd(); }

 private:
  Connection& connection_;
  std::string request_;
  std::size_t read_ = 0;
};

// The request a worker of this thread answers, as the connection's parser read it. The handlers
// answer it rather than the library's reading of it, which gets no body.
thread_local const HttpRequest* serving = nullptr;
// The body that follows the head of the answer the worker of this thread writes.
thread_local std::shared_ptr<const SharedBody> serving_body;

// A request as the library is given it: its request line and fields as read, without those that
// frame or announce a body (the handlers take it from the parser) or ask for part of the answer
// (the preview answers whole bodies). The `Connection` fields become the one spelling the library
// compares exactly, so that whether the connection stays open follows the request's tokens
// whatever their case or list. Every line is at most as long as it came, so within the library's
// own limit on a line.
std::string library_request(const HttpRequest& request) {
  std::string out = request.method + " " + request.target;
  out += request.minor_version == 0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  for (const auto& [name, value] : request.headers) {
    if (base::ascii_iequals(name, "content-length") ||
        base::ascii_iequals(name, "transfer-encoding") || base::ascii_iequals(name, "expect") ||
        base::ascii_iequals(name, "range") || base::ascii_iequals(name, "connection")) {
      continue;
    }
    out += name + ":" + value + "\r\n";
  }
  if (!request.keeps_alive()) {
    out += "Connection: close\r\n";
  } else if (request.minor_version == 0) {
    out += "Connection: Keep-Alive\r\n";
  }
  out += "\r\n";
  return out;
}

// How often a waiting event stream looks whether its client is still there.
constexpr std::chrono::milliseconds kClientCheckInterval{250};

// The body of an event stream: the first event, then one event per notice, a keep-alive after
// 15 s of silence, and the end when the channel closes or the client goes away. Every event is
// sent at once.
httplib::ContentProviderWithoutLength event_provider(EventStreamBody body) {
  auto stream = std::make_shared<EventStreamBody>(std::move(body));
  auto first_sent = std::make_shared<bool>(false);
  return [stream, first_sent](size_t, httplib::DataSink& sink) {
    auto write = [&sink](std::string_view text) {
      bool ok = sink.write(text.data(), text.size());
      flush_connection();
      return ok;
    };
    if (!*first_sent) {
      *first_sent = true;
      return write(stream->first_event);
    }
    auto deadline = std::chrono::steady_clock::now() + kKeepAliveInterval;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return write(kKeepAlive);
      auto received = stream->receiver.recv_for(std::min(left, kClientCheckInterval));
      using Status = base::Broadcast<BuildNotice>::Status;
      switch (received.status) {
        case Status::Value:
          return write(notice_event(*received.value));
        case Status::Lagged:
          continue;
        case Status::Timeout:
          if (client_gone()) return false;
          continue;
        case Status::Closed:
          sink.done();
          flush_connection();
          return true;
      }
    }
  };
}

void to_response(HttpResponse answer, bool head, httplib::Response& res) {
  if (answer.stream && !head && !become_event_stream()) {
    answer = HttpResponse{};
    answer.status = 503;
    answer.headers.emplace_back("content-type", "text/plain; charset=utf-8");
    answer.body = "Too many open preview pages; close some and reload.\n";
  }
  res.status = answer.status;
  std::string content_type;
  for (auto& [name, value] : answer.headers) {
    if (name == "content-type") {
      content_type = value;
    } else {
      http().set_header(&res, name, value);
    }
  }
  if (answer.stream && head) {
    // The headers of the stream, which the library sends without a body.
    http().set_chunked_content_provider(
        &res, content_type,
        [](size_t, httplib::DataSink& sink) {
          sink.done();
          return true;
        },
        nullptr);
  } else if (answer.stream) {
    http().set_chunked_content_provider(&res, content_type,
                                        event_provider(std::move(*answer.stream)), nullptr);
  } else if (answer.shared) {
    // The library writes the head alone; the connection sends the body after it, as the client
    // takes it. HEAD announces the same length.
    if (!content_type.empty()) http().set_header(&res, "Content-Type", content_type);
    http().set_header(&res, "Content-Length", std::to_string(answer.shared->size()));
    if (!head) serving_body = std::move(answer.shared);
  } else {
    // As set_content does, without copying the body. The library answers HEAD with the length
    // of this body and without it.
    if (!content_type.empty()) http().set_header(&res, "Content-Type", content_type);
    res.body = std::move(answer.body);
  }
}

// The methods the HTTP library reads a request of; it refuses any other with a bare 400 before
// reading the headers.
bool library_knows_method(std::string_view method) {
  for (std::string_view known :
       {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"}) {
    if (method == known) return true;
  }
  return false;
}

// The bytes of an answer on a connection that closes after it.
std::string serialize_closing(const HttpResponse& answer) {
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  out += reason_phrase(answer.status);
  out += "\r\n";
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  out += "content-length: " + std::to_string(answer.body.size()) + "\r\n";
  out += "connection: close\r\n\r\n";
  out += answer.body;
  return out;
}

void serve(const std::shared_ptr<PreviewState>& state, const HttpRequest& request,
           httplib::Response& res) {
  try {
    to_response(handle_preview_request(state, request), request.method == "HEAD", res);
  } catch (const std::exception& e) {
    res = httplib::Response();
    serving_body.reset();
    res.status = 500;
    http().set_content(&res, e.what(), "text/plain; charset=utf-8");
  }
  // Said on every answer, so that HEAD, to which the library would add "bytes", matches GET.
  http().set_header(&res, "Accept-Ranges", "none");
  // An HTTP/1.0 client keeps the connection only when the answer says it stays open.
  if (request.minor_version == 0 && request.keeps_alive())
    http().set_header(&res, "Connection", "Keep-Alive");
}

// Answers the whole request of `connection`; whether the connection stays open.
bool answer_request(httplib::Server* server, const std::shared_ptr<PreviewState>& state,
                    Connection& connection, const HttpRequest& request) {
  // The library refuses a method it does not know with a bare 400; the preview answers it (405 on
  // a routed path, the fallback notice elsewhere) and closes.
  if (!library_knows_method(request.method)) {
    std::string answer = serialize_closing(handle_preview_request(state, request));
    connection.write(answer.data(), answer.size());
    return false;
  }
  ConnectionStream stream(connection, library_request(request));
  serving = &request;
  bool closed = false;
  bool written = http().process_request(server, stream, false, closed, nullptr);
  serving = nullptr;
  std::shared_ptr<const SharedBody> body = std::move(serving_body);
  serving_body.reset();
  if (written && body && !connection.send_body(std::move(body))) return false;
  return written && !closed;
}

// Starts the system's URL opener on an http or https address without waiting for it.
void open_in_browser(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return;
  try {
    base::spawn_detached(base::ProcessCommand("xdg-open").arg(url).stdin_null());
  } catch (const base::ChainedError&) {
    // No opener: the address is on the console.
  }
}

}  // namespace

std::string SocketAddress::display() const {
  return (v6 ? "[" + ip + "]" : ip) + ":" + std::to_string(port);
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress address;
  std::string_view host, port;
  if (text.starts_with('[')) {
    size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    address.v6 = true;
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  address.port = static_cast<std::uint16_t>(value);
  std::string host_text(host);
  unsigned char bytes[sizeof(in6_addr)];
  char normal[INET6_ADDRSTRLEN];
  int family = address.v6 ? AF_INET6 : AF_INET;
  if (::inet_pton(family, host_text.c_str(), bytes) != 1) return std::nullopt;
  if (::inet_ntop(family, bytes, normal, sizeof normal) == nullptr) return std::nullopt;
  address.ip = normal;
  return address;
}

std::vector<std::uint16_t> port_candidates(std::uint16_t port) {
  std::vector<std::uint16_t> ports;
  for (unsigned p = port; p <= 65535 && ports.size() < 10; ++p)
    ports.push_back(static_cast<std::uint16_t>(p));
  return ports;
}

struct StopSignals::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false;
  bool finished = false;
};

namespace {
void ignore_signal(int) {}
}  // namespace

StopSignals::StopSignals() : shared_(std::make_shared<Shared>()) {
  // A handler of our own, so that a stop signal stays pending for sigwait even when the parent
  // started us with it ignored (as a shell does with background jobs).
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, shared = shared_] {
    int signal = 0;
    while (::sigwait(&set, &signal) != 0) {
    }
    // A build in progress stops at once: its renderer, in a process group of its own, is
    // stopped, and the pipeline ends at its next step.
    base::cancel_work();
    {
      std::lock_guard lock(shared->mutex);
      shared->requested = true;
      shared->changed.notify_all();
    }
    // A second signal does not wait for the clean-up: the work folder is left to the next run,
    // which removes it once it finds no live process holding it.
    while (::sigwait(&set, &signal) != 0) {
    }
    // Held until the process ends, so that the clean-up cannot be declared done meanwhile.
    std::unique_lock lock(shared->mutex);
    if (shared->finished) return;
    print_dimmed_last(
        "  stopped without cleaning up; the next vorb command removes the work folder");
    base::abandon_work(128 + signal);
  }).detach();
}

void StopSignals::wait() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->requested; });
}

bool StopSignals::requested() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requested;
}

void StopSignals::finished() {
  std::lock_guard lock(shared_->mutex);
  shared_->finished = true;
}

void StopSignals::request() {
  std::lock_guard lock(shared_->mutex);
  shared_->requested = true;
  shared_->changed.notify_all();
}

std::vector<std::string> accepted_hosts(const SocketAddress& bound) {
  bool loopback = false;
  if (bound.v6) {
    loopback = bound.ip == "::1";
  } else {
    loopback = bound.ip.starts_with("127.");
  }
  if (!loopback) return {};
  std::string port = ":" + std::to_string(bound.port);
  std::vector<std::string> hosts{"127.0.0.1" + port, "localhost" + port, "[::1]" + port};
  if (std::find(hosts.begin(), hosts.end(), bound.display()) == hosts.end())
    hosts.push_back(bound.display());
  return hosts;
}

void start_preview_server(PreviewPaths paths, std::uint16_t port, const std::string& host,
                          bool open, PreviewWatch* watch, std::shared_ptr<PreviewState> state,
                          StopSignals& stop) {
  if (stop.requested()) return;  // Ctrl-C during the first build
  const Httplib& lib = http();
  // Left alive on purpose when a connection outlasts the shutdown wait, since its worker still
  // uses the server.
  auto server = new_server();
  // SO_REUSEADDR alone: a port in TIME_WAIT can be bound again, but two servers never share one.
  auto listener = std::make_shared<socket_t>(INVALID_SOCKET);
  lib.set_socket_options(server.get(), [listener](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listener = sock;
  });
  // What the Keep-Alive header of each answer says: the connection server closes a connection
  // idle for longer (and sooner when it needs the room).
  ConnectionLimits limits;
  limits.connections = connection_cap(raise_descriptor_limit());
  limits.request.body = request_body_limit;
  lib.set_keep_alive_max_count(server.get(), 1000);
  lib.set_keep_alive_timeout(
      server.get(), std::chrono::duration_cast<std::chrono::seconds>(limits.idle_limit).count());
  // Every request is answered before the library's own routing, from the request as the
  // connection's parser read it.
  lib.set_pre_routing_handler(server.get(),
                              [state](const httplib::Request&, httplib::Response& res) {
                                serve(state, *serving, res);
                                return httplib::Server::HandlerResponse::Handled;
                              });
  // Called once an answer is written: it leaves now, in as few segments as its size allows.
  lib.set_logger(server.get(),
                 [](const httplib::Request&, const httplib::Response&) { flush_connection(); });

  std::optional<SocketAddress> bound;
  int last_error = 0;
  for (std::uint16_t candidate : port_candidates(port)) {
    auto address = parse_socket_address(host + ":" + std::to_string(candidate));
    if (!address) {
      throw base::ChainedError("invalid socket address syntax")
          .context("`" + host + "` is not an IP address");
    }
    errno = 0;
    if (candidate == 0) {
      int chosen = lib.bind_to_any_port(server.get(), address->ip, 0);
      if (chosen > 0) {
        address->port = static_cast<std::uint16_t>(chosen);
        bound = address;
      }
    } else if (lib.bind_to_port(server.get(), address->ip, candidate, 0)) {
      bound = address;
    }
    if (bound) break;
    last_error = errno;
  }
  if (!bound) {
    base::ChainedError cause =
        last_error != 0 ? base::os_error(last_error) : base::ChainedError("could not bind");
    throw std::move(cause).context("no free port");
  }
  // The library listens with a backlog of 5, which turns a burst of connections (a browser with
  // many tabs, a load test) into seconds of SYN retries; listening again raises it.
  ::listen(*listener, SOMAXCONN);
  state->accepted_hosts = accepted_hosts(*bound);

  if (port != 0 && bound->port != port) {
    print_dimmed("  port " + std::to_string(port) + " is in use; serving on port " +
                 std::to_string(bound->port) + " instead");
  }
  std::string url = "http://" + bound->display() + "/";
  if (auto build = current_build(*state)) url += "p/" + build->manifest.project + "/";
  print_ok("serving " + url);
  if (open) open_in_browser(url);
  if (watch) {
    watch->start(state);
    std::error_code ec;
    if (!current_build(*state) && !std::filesystem::exists(paths.project_dir / "_quarto.yml", ec)) {
      print_dimmed("  waiting for " + (paths.project_dir / "_quarto.yml").string() +
                   "; the preview builds once it is saved (`vorb init` makes one)");
    }
  }

  httplib::Server* raw = server.get();
  ConnectionServer connections(*listener, limits,
                               [raw, state](Connection& connection, HttpRequest request) {
                                 return answer_request(raw, state, connection, request);
                               });
  std::thread stopper([&] {
    stop.wait();
    state->events->close();  // ends every event stream, so their connections can close
    connections.stop();
  });
  bool served = connections.run();
  bool asked_to_stop = stop.requested();
  stop.request();  // lets the stopper end when serving failed on its own
  stopper.join();
  ::shutdown(*listener, SHUT_RDWR);
  // A build in progress is cut short by the stop; whatever the thread prints comes before.
  if (watch) watch->stop();
  if (!served && !asked_to_stop) throw base::ChainedError("the server stopped listening");
  if (!connections.wait_idle(std::chrono::seconds(2))) (void)server.release();
}

}  // namespace vorb::cli
