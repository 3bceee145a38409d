/*
 * Writes the command's terminal output: paint adds colour only when standard error is a terminal
 * and NO_COLOR is unset, the message printers escape what they quote and send each line through
 * write_stderr under one process-wide recursive lock, and write_stdout escapes controls before
 * writing. Helpers quote shell words, describe permission changes and add a remedy to failures
 * caused by running out of file descriptors.
 */
#include "vorb-cli/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vorb-base/unicode.h"

namespace vorb::cli {

std::string paint(std::string_view code, std::string_view text) {
  // Checked on every call, so a change to NO_COLOR or a redirected standard error takes effect at
  // once.
  if (std::getenv("NO_COLOR") != nullptr || isatty(STDERR_FILENO) != 1) return std::string(text);
  std::string out;
  // Seven covers the fixed bytes: ESC [ and m around the code, then ESC [ 0 m.
  out.reserve(text.size() + code.size() + 7);
  out += "\x1b[";
  out += code;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

namespace {
// A failed write is not a reason to stop the command: there is nowhere left to report it.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // A short write is followed by another for the rest; EINTR retries, and any other error or a
    // zero-byte write gives up silently.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::recursive_mutex& stderr_lock() {
  // Never freed, so the lock outlives static destruction for threads still printing at exit;
  // recursive so print_dimmed_last can hold it and still call print_dimmed, which locks again.
  static std::recursive_mutex* lock = new std::recursive_mutex;  // held while the process ends
  return *lock;
}
}  // namespace

void write_stderr(std::string_view line) {
  std::lock_guard guard(stderr_lock());
  write_all(STDERR_FILENO, line);
}

// Unlike write_stderr, this takes no lock.
void write_stdout(std::string_view text) { write_all(STDOUT_FILENO, base::escape_control(text)); }

std::string one_line(std::string_view text) { return base::escape_inline(text); }

std::string message_text(std::string_view text) {
  return base::escape_control(text, base::LineBreaks::kKeep, base::FormatCharacters::kEscape);
}

std::string shown_path(const std::filesystem::path& path) { return one_line(path.string()); }

void print_mode_tightened(const std::filesystem::path& path, unsigned from, std::string_view why) {
  char modes[32];
  // from & 0700 keeps only the owner's bits: 0644 gives 0600; 32 bytes hold even the widest
  // unsigned values in octal.
  std::snprintf(modes, sizeof modes, "%04o to %04o", from, from & 0700);
  print_note("changed the mode of " + shown_path(path) + " from " + modes + ": " +
             std::string(why));
}

std::string holds_secret(std::string_view what) {
  return "it holds " + std::string(what) + ", which no one else may read";
}

// one_line changes exactly the characters it escapes, so any difference means one was there; a tab
// or line feed counts too.
bool has_control(std::string_view text) { return one_line(text) != text; }

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Every other byte, backslash and $ included, stays literal inside single quotes.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

namespace {
void message_line(std::string_view code, std::string_view label, std::string_view message) {
  std::string line = paint(code, label);
  line += ' ';
  // Only the message is escaped; the label is fixed text.
  line += message_text(message);
  line += '\n';
  write_stderr(line);
}
}  // namespace

void print_note(std::string_view message) { message_line("1;34", "note:", message); }
void print_ok(std::string_view message) { message_line("1;32", "\u2713", message); }
void print_warning(std::string_view message) { message_line("1;33", "warning:", message); }
void print_error(std::string_view message) { message_line("1;31", "error:", message); }

std::string failure_text(const base::ChainedError& error) {
  std::string text = error.display();
  const std::string& cause = error.chain().back();
  // Compared with the strerror text, so the remedy is added only when the last link of the chain
  // is exactly that message.
  if (cause == std::strerror(EMFILE)) {
    text +=
        "\n  vorb may open more files than this shell allows: raise the limit (for example "
        "`ulimit -n 4096`) and run it again";
  } else if (cause == std::strerror(ENFILE)) {
    text += "\n  the system has no more files to open: close some programs and run it again";
  }
  return text;
}

void print_dimmed(std::string_view line) {
  // Unlike the message lines, the whole escaped line is painted, not just a label.
  std::string out = paint("2", message_text(line));
  out += '\n';
  write_stderr(out);
}

void print_dimmed_last(std::string_view line) {
  // Taken once more and never released: other threads block in write_stderr from then on, while
  // this thread can still lock it again inside print_dimmed because the mutex is recursive.
  stderr_lock().lock();  // never released
  print_dimmed(line);
}

}  // namespace vorb::cli
