/*
 * Fetches one release file to disk through UpdateClient::get, counting and hashing each body piece
 * as it is written, and accepts the file only when its byte count and SHA-256 match what the hub
 * announced. download_release_file checks the declared size first, then runs attempt up to three
 * times, retrying only after a Dropped failure and removing the file at `path` after any failure.
 * attempt opens the output file only in the head callback, once the status is known not to be 4xx
 * or 5xx. The progress helpers turn received and total into a whole-percentage line on standard
 * error, printed only when that percentage changes.
 */
#include "vorb-client/release_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "vorb-base/digest.h"
#include "vorb-base/unicode.h"
#include "vorb-client/hub_client.h"

namespace vorb::client {
namespace {

namespace fs = std::filesystem;

// Whole number nearest to `value`, an exact half going to the even neighbour.
uint64_t round_half_even(double value) {
  // Examples: 2.5 gives 2, 3.5 gives 4, 0.4 gives 0.
  return static_cast<uint64_t>(std::nearbyint(value));  // the default rounding mode is to-even
}

// The file being written by one attempt; closed (not removed) when it goes away.
class OutFile {
 public:
  OutFile() = default;
  // The file is only closed here; removing a failed download is download_release_file's job.
  ~OutFile() { close(); }
  void open(const fs::path& path) {
    // O_TRUNC drops what an earlier attempt or run left at the same path, so a retry starts from
    // an empty file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw base::os_error(errno).context("writing " + path.string());
  }
  bool is_open() const { return fd_ >= 0; }
  // Loops because write may accept fewer bytes than asked; an EINTR interruption is retried rather
  // than reported.
  void write(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw base::os_error(errno);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
  void sync() {
    if (::fsync(fd_) != 0) throw base::os_error(errno);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void attempt(const UpdateClient& client, const Download& download, const fs::path& path,
             const ProgressCallback& progress) {
  // The hub's texts as messages show them, each within its line.
  const std::string shown_url = base::escape_inline(download.url);
  const std::string shown_name = base::escape_inline(download.filename);
  // A parse failure or empty host is raised as Dropped, so download_release_file handles it like a
  // dropped connection and tries again.
  const base::Url url = [&] {
    try {
      base::Url parsed = base::Url::parse(download.url);
      if (!parsed.host() || parsed.host()->empty()) throw base::UrlError("empty host");
      return parsed;
    } catch (const base::UrlError& e) {
      throw Dropped("downloading " + shown_url + ": " + e.what());
    }
  }();
  // This refusal is a plain ChainedError, not Dropped, so it is never retried.
  if (!release_url_allowed(url)) {
    throw base::ChainedError(
        "releases are fetched only over https (plain http only from a hub on this machine)")
        .context("downloading " + shown_url);
  }

  OutFile file;
  base::Sha256Hasher digest;
  uint64_t received = 0;
  // An error status throws before the file is opened. For an empty body get still calls this after
  // the transfer, so the file exists before sync.
  auto open_checked = [&](long status) {
    if (status >= 400 && status <= 599) {
      throw base::ChainedError("the server answered " + status_text(static_cast<int>(status)))
          .context("downloading " + shown_url);
    }
    file.open(path);
  };
  try {
    client.get(url.href(),
               {.on_head = open_checked, .on_data = [&](std::string_view piece) {
                  received += piece.size();
                  // The count is checked before the write, so excess bytes never reach the file:
                  // with size 5 and pieces "hel" and "lo!", received becomes 6 and the second
                  // piece is refused.
                  if (received > download.size) {
                    throw base::ChainedError(shown_name + " is larger than the hub said");
                  }
                  digest.update(piece);
                  file.write(piece);
                  if (progress) progress(received, download.size);
                }});
  } catch (const TransferFailure& failure) {
    // With no head the request was never answered, so the URL is named; once the head arrived the
    // filename is.
    throw Dropped("downloading " + (failure.head_arrived ? shown_name : shown_url) + ": " +
                  failure.description);
  }
  // Syncs before the checks, so an accepted file is on disk when this returns.
  file.sync();
  const std::string got = digest.hex();
  // The digest is compared as text, so an announced upper-case digest does not match the
  // lower-case hex computed here.
  if (received != download.size || got != download.sha256) {
    throw base::ChainedError(shown_name + " doesn't match the hub's checksum (got " +
                             std::to_string(received) + " bytes, sha256 " + got +
                             "); try again, and tell an admin if it keeps happening");
  }
  file.close();
}

}  // namespace

DownloadProgress new_download_progress(std::string label) {
  // UINT64_MAX differs from every percentage 0 to 100, so the first call always prints; the
  // console check is made once, here.
  return DownloadProgress{std::move(label), UINT64_MAX, ::isatty(STDERR_FILENO) == 1};
}

std::string format_size(uint64_t bytes) {
  // 1048576 is 1 MiB. 512 bytes gives 0.5 KB, raised to 1 KB; 1536 bytes gives 2 KB (1.5 rounded
  // to even); 2.5 MiB gives 2 MB.
  if (bytes < 1048576) {
    double kb = std::max(static_cast<double>(bytes) / 1024.0, 1.0);
    return std::to_string(round_half_even(kb)) + " KB";
  }
  return std::to_string(round_half_even(static_cast<double>(bytes) / 1048576.0)) + " MB";
}

std::string progress_line(std::string_view label, uint64_t percent, uint64_t total) {
  char field[24];
  // Width 3 right-aligns the number, e.g. "  7" and "100".
  std::snprintf(field, sizeof field, "%3llu", static_cast<unsigned long long>(percent));
  return "\r  " + std::string(label) + ": " + field + "% of " + format_size(total);
}

void print_download_progress(DownloadProgress& progress, uint64_t received, uint64_t total) {
  if (total == 0 || !progress.on_console) return;
  // Integer division rounds down: 2047 of 2048 shows 99 until the last byte arrives.
  uint64_t percent = received * 100 / total;
  if (percent == progress.last_percent) return;
  progress.last_percent = percent;
  std::string line = progress_line(progress.label, percent, total);
  // Ends the line only at completion so later output starts on a fresh line.
  if (received >= total) line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string hex_lower(std::string_view bytes) {
  return base::to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void check_release_size(const Download& download) {
  if (download.size > kMaxReleaseBytes) {
    throw base::ChainedError(base::escape_inline(download.filename) + " is " +
                             std::to_string(download.size) +
                             " bytes, more than a release may be (2 GiB)");
  }
}

void download_release_file(const UpdateClient& client, const Download& download,
                           const fs::path& path, const ProgressCallback& progress) {
  check_release_size(download);
  // count runs 1 to 3; pauses after the first and second drops are 2 s and 4 s.
  for (int count = 1;; ++count) {
    try {
      attempt(client, download, path, progress);
      return;
    } catch (const Dropped& dropped) {
      // Errors are ignored because the file may never have been created.
      std::error_code ignored;
      fs::remove(path, ignored);
      if (count >= 3) throw;
      std::string message = "\n  the connection dropped (" +
                            base::escape_control(dropped.display(), base::LineBreaks::kEscape) +
                            "); trying again\n";
      std::fwrite(message.data(), 1, message.size(), stderr);
      std::fflush(stderr);
      std::this_thread::sleep_for(std::chrono::seconds(2 * count));
    } catch (...) {
      std::error_code ignored;
      fs::remove(path, ignored);
      throw;
    }
  }
}

}  // namespace vorb::client
