#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-cli/preview/state.h"
#include "vorb-cli/preview/watch.h"

namespace vorb::cli {

// An IP socket address as "a.b.c.d:port" or "[v6]:port" spells it.
struct SocketAddress {
  std::string ip;  // the address in its normal text form, without brackets
  bool v6 = false;
  std::uint16_t port = 0;

  // "ip:port", IPv6 in brackets.
  std::string display() const;
};

// Parses "<IPv4>:<port>" or "[<IPv6>]:<port>"; none for anything else (host names, bare IPv6).
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// The ports to try from `port` on: at most ten, never past 65535.
std::vector<std::uint16_t> port_candidates(std::uint16_t port);

// The `Host` values the preview answers when it listens on `bound`: on a loopback address
// "127.0.0.1:PORT", "localhost:PORT", "[::1]:PORT" and the address itself; none (every host
// answered) on any other address.
std::vector<std::string> accepted_hosts(const SocketAddress& bound);

// Turns SIGINT and SIGTERM into a stop request, and stops the renderer's process group of a build
// in progress. A second signal ends the program at once (status 128 + the signal), the renderer's
// groups killed and the work folder left for a later run to remove, unless the clean-up is done
// already (finished). Made on the main thread before
// any other thread starts, so every thread inherits the blocked signals and one waiting thread
// receives them; children get the default signal handling back when they start.
class StopSignals {
 public:
  StopSignals();
  // Blocks until a stop was requested.
  void wait();
  // Whether a stop was requested.
  bool requested() const;
  // Requests a stop, as a signal does.
  void request();
  // Declares the clean-up done: a second signal from now on has nothing left to cut short and
  // lets the program end as it does. Blocks while a second signal is ending the program.
  void finished();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Returns at once when a stop came during the first build. Otherwise binds the first free port
// from `port` on, prints the "serving" line, opens the browser with `open`, starts the watch
// thread of `watch` (none with --no-watch), and serves the preview's routes until `stop` is
// requested; then stops the watch thread and waits for it. The caller removes the work folder and
// then prints "  stopped". Throws ChainedError when the host is not an IP address, no port is
// free, or serving fails.
void start_preview_server(PreviewPaths paths, std::uint16_t port, const std::string& host,
                          bool open, PreviewWatch* watch, std::shared_ptr<PreviewState> state,
                          StopSignals& stop);

}  // namespace vorb::cli
