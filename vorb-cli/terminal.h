#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vorb-base/error.h"

namespace vorb::cli {

// `text` wrapped in the SGR sequence `code` ("1;31" bold red, "2" dim, ...) when colour is on, else
// an unchanged copy. Colour is on when NO_COLOR is absent (any value, the empty one included, turns
// it off) and standard error is a terminal; decided afresh on every call.
std::string paint(std::string_view code, std::string_view text);

// Writes `line` (which ends with its own line feed) to standard error in one write, under the
// process-wide standard-error lock, so lines from several threads never interleave.
void write_stderr(std::string_view line);
// Writes `text` whole to standard output (what a command prints for a user or a program to take),
// with control characters other than line feed and tab, and bytes that are not UTF-8, escaped as
// the message lines below escape them: text from the hub or from files printed there cannot drive
// the terminal. A value that a script must receive unchanged is checked with has_control first.
void write_stdout(std::string_view text);

// A value from the hub or a file shown within one line of output (base::escape_inline): every
// control character escaped, line feeds and tabs too, and the Unicode format characters (direction
// controls, zero-width characters) as "\u202e", so it can neither pass for a line of its own nor
// disguise what the user reads, opens or copies. Every printer of hub text uses it.
std::string one_line(std::string_view text);

// A message as the message lines below write it: line feeds and tabs kept, every other control
// character, byte that is not UTF-8 and Unicode format character escaped as one_line escapes it,
// so that text a message quotes from a page, a file or a child can neither drive the terminal nor
// reorder or hide what the user reads.
std::string message_text(std::string_view text);

// A path shown within a line: one_line of its text.
std::string shown_path(const std::filesystem::path& path);

// True when `text` holds a control or format character or a byte that is not UTF-8: what
// one_line would not print as it is.
bool has_control(std::string_view text);

// `text` as one word for a POSIX shell: in single quotes, each "'" written as '\'' ("it's" gives
// 'it'\''s'), so that `eval` of the line gives back exactly `text`.
std::string shell_quote(std::string_view text);

// Message lines on standard error: the painted label, a blank, the message and a line feed. The
// message (and a dimmed line) is written as message_text gives it, so text taken from pages, file
// names or tools cannot drive the terminal nor hide or reorder what follows.
void print_note(std::string_view message);     // "note:", bold blue
void print_ok(std::string_view message);       // "✓", bold green
void print_warning(std::string_view message);  // "warning:", bold yellow
// `line` painted dim, then a line feed.
void print_dimmed(std::string_view line);

// The note that vorb took group and other permissions off the file at `path`, whose mode was
// `from`, and why: "changed the mode of {path} from 0644 to 0600: {why}".
void print_mode_tightened(const std::filesystem::path& path, unsigned from, std::string_view why);

// Why a lock file beside a secret is tightened.
inline constexpr std::string_view kLockBesideSecret =
    "it is the lock of a file that holds secrets, which only its owner may open";

// Why a file holding `what` is tightened: "it holds {what}, which no one else may read".
std::string holds_secret(std::string_view what);
// print_dimmed for the last line of the process: the standard-error lock is kept for good, so no
// other thread writes after it. The caller ends the process.
void print_dimmed_last(std::string_view line);
// "error:" painted bold red, a blank, the message and a line feed.
void print_error(std::string_view message);

// The text of a failure as the user reads it: the error's chain (ChainedError::display), and, when
// its cause is one that the user can remedy without changing the project (too few descriptors
// allowed to the process or left to the system), a following line that says what to do.
std::string failure_text(const base::ChainedError& error);

}  // namespace vorb::cli
