#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/diagnostic.h"

namespace vorb::render {

// `text` without terminal escape sequences: ESC "[" up to and including the first ASCII letter (or
// to the end) is removed; any other ESC stays with the character after it.
std::string strip_ansi(std::string_view text);

// Reads Quarto's standard error one line at a time: follows the "[k/n] file" progress lines, turns
// "vorb-filter:", "WARNING" and "ERROR" lines into diagnostics for the current file (a
// "vorb-filter: error:" line is an error, other "vorb-filter:" lines warnings), and keeps the
// last 40 lines for a failure report.
class QuartoLogReader {
 public:
  static constexpr size_t kTailLines = 40;

  // `clean_line` has already been through strip_ansi; it is not trimmed.
  void add_line(const std::string& clean_line);

  const std::optional<std::string>& current_file() const { return current_file_; }
  std::vector<core::Diagnostic>& diagnostics() { return diagnostics_; }
  // The kept lines joined with "\n".
  std::string tail() const;

 private:
  std::optional<std::string> current_file_;
  std::vector<core::Diagnostic> diagnostics_;
  std::deque<std::string> tail_;
};

// The file a progress line such as "[ 2/14] chapters/methods.qmd" announces, or none when
// `test_line` (already trimmed) is not a progress line.
std::optional<std::string> progress_file(std::string_view test_line);

}  // namespace vorb::render
