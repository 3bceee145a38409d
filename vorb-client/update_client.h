#pragma once

// The release client of `self update`: the query for the newest release of a tool and the records
// of its answer. The client is anonymous and talks to the root of the hub's origin.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/error.h"
#include "vorb-base/url.h"

namespace vorb::client {

// One downloadable file of a release.
struct Download {
  std::string filename;  // as the hub publishes it; named in messages
  std::string url;       // absolute, used exactly as sent
  std::string sha256;    // 64 lower-case hexadecimal digits, compared byte for byte
  uint64_t size = 0;     // the exact length in bytes

  bool operator==(const Download&) const = default;
};

// The Quarto bundle of a release; its file members stand beside `version` and `platform`.
struct QuartoDownload {
  std::string version;
  std::string platform;
  Download file;

  bool operator==(const QuartoDownload&) const = default;
};

// The hub's answer to the release query.
struct Latest {
  std::string tool;
  std::string target;
  std::string version;
  std::string published_at;
  Download binary;
  std::optional<QuartoDownload> quarto;  // absent and null both mean no bundle
};

// Reads a release answer: unknown members are skipped at every level, a declared member given
// twice or a required one missing is refused, and only white space may surround the value. Throws
// base::JsonError naming the problem and where the reader stopped.
Latest decode_latest(std::string_view body);

// True when releases may be fetched from `url`: https (with certificate checks), or plain http
// to a host on this machine (127.0.0.0/8, [::1], localhost).
bool release_url_allowed(const base::Url& url);

// A transfer that failed in the HTTP client. `head_arrived` tells a request that was never
// answered from a body that broke off; `description` is the client's one-line text.
struct TransferFailure {
  bool head_arrived = false;
  long status = 0;
  std::string description;
};

// The release client: the hub as given and one HTTP connection handle (user agent
// "vorb-update/<version>", 20 s to connect, no token). A transfer that receives nothing for the
// stall limit (30 s) fails as a dropped connection does; there is no other time-out, as a large
// download on a slow line may take long. Not thread-safe.
class UpdateClient {
 public:
  explicit UpdateClient(base::Url hub);
  ~UpdateClient();
  UpdateClient(const UpdateClient&) = delete;
  UpdateClient& operator=(const UpdateClient&) = delete;

  const base::Url& hub() const { return hub_; }

  static constexpr std::chrono::seconds kStallLimit{30};
  // Replaces the stall limit (whole seconds, at least one), for tests that cannot wait 30 s.
  void set_stall_limit(std::chrono::seconds limit) { stall_limit_ = limit; }

  // What a GET hands to its caller: the final status once the answer's head is in (before the
  // first body byte), then each piece of the body as it arrives. A callback may throw to stop the
  // transfer; the exception is rethrown from get().
  struct Receiver {
    std::function<void(long status)> on_head;
    std::function<void(std::string_view piece)> on_data;
  };
  // One GET of `url`, following redirects to https only. Returns the final status; throws
  // TransferFailure when the HTTP client fails (a stall included), base::Interrupted when SIGINT
  // or SIGTERM arrived during the transfer (see base::install_interrupt_handling), or what a
  // callback threw.
  long get(const std::string& url, const Receiver& receiver) const;

 private:
  base::Url hub_;
  std::chrono::seconds stall_limit_ = kStallLimit;
  struct Http;
  std::unique_ptr<Http> http_;
};

// Builds the client; the only failure is the HTTP client's own (a ChainedError without context).
UpdateClient build_update_client(const base::Url& hub);

// Asks the root of the hub's origin for the newest release: GET /cli/latest?tool=..&target=..
// (&version=.. when pinned). Prints nothing, writes nothing. Throws ChainedError: the URL parse
// error; "asking {hub} for the latest {tool}" over the client's error; the trimmed error body
// (1 to 500 bytes) or "{hub} answered {status} for /cli/latest"; "reading /cli/latest from {hub}"
// over a body that cannot be read or decoded, or that passes 16 MiB ("the hub's answer is too
// large").
Latest check_latest_release(const UpdateClient& client, std::string_view tool,
                            std::string_view target, const std::optional<std::string>& version);

}  // namespace vorb::client
