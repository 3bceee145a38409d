#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/cli.h"
#include "vorb-cli/commands.h"
#include "vorb-cli/terminal.h"
#include "vorb-filter/filter.h"

namespace vorb::cli {
namespace {

// Reading a large page builds a tree of many small allocations, some 15 times the size of its
// JSON. In a short-lived process each 4 KiB page of heap first touched costs a page fault, and the
// faults were most of the filter's system time. For a large page the heap is grown once by a large
// step, and that step is offered transparent huge pages (where the kernel grants them on request;
// elsewhere the advice is refused and the pages fault in one by one as before). A small page is
// not worth the huge pages' clearing.
constexpr size_t kLargePage = size_t{256} << 10;

void prepare_heap() {
  constexpr size_t kStep = size_t{64} << 20;
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 2 * kStep);
  mallopt(M_TOP_PAD, kStep);
  void* block = std::malloc(kHuge);
  if (block == nullptr) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::free(block);
}

// Reads all of standard input. The text gathers in a buffer grown by realloc. Once the input is
// known to be a large page, prepare_heap runs and the buffer moves into the prepared heap, so that
// the rest of the input lands in huge pages too; it is copied once, into the string, at the end.
std::string read_stdin() {
  struct Buffer {
    char* data = nullptr;
    ~Buffer() { std::free(data); }
  } buffer;
  size_t capacity = size_t{64} << 10;
  size_t size = 0;
  buffer.data = static_cast<char*>(std::malloc(capacity));
  if (buffer.data == nullptr) throw std::bad_alloc();
  bool large = false;
  for (;;) {
    if (size == capacity) {
      char* grown = nullptr;
      if (!large && 2 * capacity > kLargePage) {
        // A block this size was mapped on its own, outside the heap; copy it over once.
        prepare_heap();
        large = true;
        grown = static_cast<char*>(std::malloc(2 * capacity));
        if (grown != nullptr) {
          std::memcpy(grown, buffer.data, size);
          std::free(buffer.data);
        }
      } else {
        grown = static_cast<char*>(std::realloc(buffer.data, 2 * capacity));
      }
      if (grown == nullptr) throw std::bad_alloc();
      buffer.data = grown;
      capacity *= 2;
    }
    const ssize_t n = ::read(STDIN_FILENO, buffer.data + size, capacity - size);
    if (n > 0) {
      size += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw base::os_error(errno).context("reading Pandoc JSON from stdin");
    }
  }
  if (size >= kLargePage && !large) prepare_heap();
  std::string text(buffer.data, size);
  if (auto bad = base::find_invalid_utf8(text)) {
    throw base::ChainedError("stream did not contain valid UTF-8 (invalid byte at offset " +
                             std::to_string(*bad) + ")")
        .context("reading Pandoc JSON from stdin");
  }
  return text;
}

void write_json_out(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (errno != EINTR) {
      throw base::os_error(errno).context("writing Pandoc JSON to stdout");
    }
  }
}

}  // namespace

ExitCode cmd_filter(const Filter& args) {
  // A reader that goes away must show up as a write error, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::string input = read_stdin();
  const filter::FilterStage stage =
      args.stage == FilterStage::Pre ? filter::FilterStage::Pre : filter::FilterStage::Post;
  // Warnings quote the page (formulas, attribute values): they reach the terminal escaped, also
  // when the filter fails.
  filter::Warnings warnings;
  struct Flush {
    filter::Warnings& text;
    ~Flush() { write_stderr(base::escape_control(text.str())); }
  } flush{warnings};
  const std::string output = filter::run_filter(stage, args.format, std::move(input), warnings);
  write_json_out(output);
  return ExitCode::Success;
}

}  // namespace vorb::cli
