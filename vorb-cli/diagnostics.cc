/*
 * Orders, formats and prints diagnostics on standard error; print_diagnostics takes the pointers
 * from diagnostics_in_print_order and writes format_diagnostic of each.
 */
#include "vorb-cli/diagnostics.h"

#include <algorithm>

#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"

namespace vorb::cli {

std::vector<const core::Diagnostic*> diagnostics_in_print_order(
    std::span<const core::Diagnostic> diagnostics) {
  std::vector<const core::Diagnostic*> order;
  order.reserve(diagnostics.size());
  for (const auto& d : diagnostics) order.push_back(&d);
  // std::string compares as unsigned bytes (char_traits<char>::compare), a prefix first.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    // Optional comparison puts an absent file before any present one, an empty one included.
    if (a->file != b->file) return a->file < b->file;  // none sorts before any file
    // True only for an error against a non-error, so entries of equal severity stay in input order
    // under stable_sort.
    return a->severity == core::Severity::Error && b->severity != core::Severity::Error;
  });
  // std::unique drops only adjacent equal entries, so repeats that sorting leaves apart are both
  // printed.
  order.erase(std::unique(order.begin(), order.end(),
                          [](const auto* kept, const auto* next) { return *kept == *next; }),
              order.end());
  return order;
}

std::string format_diagnostic(const core::Diagnostic& d) {
  std::string line =
      d.severity == core::Severity::Error ? paint("1;31", "error:") : paint("1;33", "warning:");
  line += ' ';
  if (d.file) {
    line += paint("1", one_line(*d.file));
    line += ": ";
  }
  line += message_text(d.message);
  line += '\n';
  return line;
}

void print_diagnostics(std::span<const core::Diagnostic> diagnostics) {
  for (const auto* d : diagnostics_in_print_order(diagnostics)) write_stderr(format_diagnostic(*d));
}

}  // namespace vorb::cli
