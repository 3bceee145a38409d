#pragma once

// The release download: one file of a release fetched to disk and accepted only when its length
// and SHA-256 digest are what the hub announced.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vorb-base/error.h"
#include "vorb-client/update_client.h"

namespace vorb::client {

// An attempt whose connection failed; the only failure that leads to another attempt. Its text is
// "downloading {url or filename}: {the HTTP client's description}".
class Dropped : public base::ChainedError {
 public:
  using base::ChainedError::ChainedError;
};

// The state of one download's progress line on standard error.
struct DownloadProgress {
  std::string label;                   // "vorb" or "Quarto"
  uint64_t last_percent = UINT64_MAX;  // the whole percentage printed last
  bool on_console = false;             // standard error was a console when it was made
};

// A progress state for `label` that prints only when standard error is a console now.
DownloadProgress new_download_progress(std::string label);

// Writes "\r  {label}: {p:>3}% of {size}" to standard error when the whole percentage changed,
// a line feed once `received` reaches `total`; nothing when `total` is 0 or not on a console.
void print_download_progress(DownloadProgress& progress, uint64_t received, uint64_t total);

// The line that print_download_progress writes for percentage `percent` (without the final line
// feed).
std::string progress_line(std::string_view label, uint64_t percent, uint64_t total);

// "734 KB" below 1 MiB (at least 1), else "112 MB"; halves go to the even neighbour.
std::string format_size(uint64_t bytes);

// Lower-case hexadecimal text of `bytes`.
std::string hex_lower(std::string_view bytes);

using ProgressCallback = std::function<void(uint64_t received, uint64_t total)>;

// The largest file a release may declare: the hub's `size` is the only bound of a download, so a
// larger one would fill the disk or run for hours before it could be refused.
inline constexpr uint64_t kMaxReleaseBytes = uint64_t{2} << 30;  // 2 GiB

// Throws "{filename} is {size} bytes, more than a release may be (2 GiB)" when the download's
// declared size is past kMaxReleaseBytes; nothing is fetched before this check.
void check_release_size(const Download& download);

// Fetches `download` into `path`: at most three attempts, the next one only after a Dropped
// failure, with "\n  the connection dropped ({}); trying again\n" on standard error and a pause of
// 2 × attempt seconds.
// On success the file holds exactly `size` bytes with the announced digest, synced and closed. On
// failure the file at `path` is removed and the last attempt's error is thrown: "downloading
// {url}" over the status; "writing {path}" over the system error; "{filename} is larger than the
// hub said"; the checksum message; or the Dropped error. URLs other than https (or http to this
// machine) are refused without a retry, and so is a declared size past kMaxReleaseBytes
// (check_release_size), before any request.
void download_release_file(const UpdateClient& client, const Download& download,
                           const std::filesystem::path& path, const ProgressCallback& progress);

}  // namespace vorb::client
