#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/diagnostic.h"

namespace vorb::render {

// `text` without terminal escape sequences: ESC "[" up to and including the first ASCII letter (or
// to the end) is removed; any other ESC stays with the character after it.
std::string strip_ansi(std::string_view text);

// Why a render failed, as far as Quarto's standard error tells.
struct RenderFailure {
  std::optional<std::string> file;  // the page being rendered, as Quarto announced it
  std::string reason;  // the first line of Quarto's reason, as shown_line gives it; may be empty
  // The last lines of Quarto's output after the reason's that say something (the cause a filter
  // or a tool reported under it): at most three, each as shown_line gives it.
  std::vector<std::string> cause{};
};

// A line of a child's output as a message shows it: escaped by base::escape_inline (control and
// format characters, line breaks and tabs) and cut to about 300 bytes, with "…" after a cut.
std::string shown_line(std::string_view text);

// Reads Quarto's standard error one line at a time: follows the "[k/n] file" progress lines, turns
// "vorb-filter:", "WARNING" and "ERROR" lines into diagnostics for the current file (a
// "vorb-filter: error:" line is an error, other "vorb-filter:" lines warnings), and remembers
// what a failure report needs. Every text it hands on (messages, reasons, causes, the file a
// progress line names) is escaped and cut as shown_line does.
class QuartoLogReader {
 public:
  // `clean_line` has already been through strip_ansi; it is not trimmed.
  void add_line(const std::string& clean_line);

  const std::optional<std::string>& current_file() const { return current_file_; }
  std::vector<core::Diagnostic>& diagnostics() { return diagnostics_; }

  // The page of the first error line, or the last page announced when no line was an error, and
  // the first line of that page's own output that is neither blank nor a progress line nor a
  // warning (its "ERROR" prefix removed, and trailing commas and colons): where Quarto, or the
  // Pandoc it runs, says what went wrong ("YAML parse exception at line 3, column 0").
  RenderFailure failure() const;

  // The last at most three lines of `lines` that say something: not blank, not a progress line, a
  // warning, a note of Pandoc's or a line of a stack trace; escaped and cut as in
  // RenderFailure::cause.
  static std::vector<std::string> cause_lines(const std::vector<std::string>& lines);

 private:
  std::optional<std::string> current_file_;
  std::vector<core::Diagnostic> diagnostics_;
  // The first reason line since the last progress line.
  std::optional<std::string> page_reason_;
  std::optional<RenderFailure> first_error_;
  // The last lines read (at most 40), how many were read in all, the number of the line that gave
  // the page's reason and the first error's, and of the progress line that ended the first
  // error's page (0: none did).
  std::vector<std::string> tail_;
  std::size_t lines_read_ = 0;
  std::size_t page_reason_line_ = 0;
  std::size_t first_error_line_ = 0;
  std::size_t first_error_end_ = 0;
  std::size_t page_start_line_ = 0;  // the progress line of the current page
  std::size_t first_error_start_ = 0;
};

// The file a progress line such as "[ 2/14] chapters/methods.qmd" announces, or none when
// `test_line` (already trimmed) is not a progress line.
std::optional<std::string> progress_file(std::string_view test_line);

}  // namespace vorb::render
