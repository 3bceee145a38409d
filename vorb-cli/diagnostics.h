#pragma once

#include <span>
#include <string>
#include <vector>

#include "vorb-core/diagnostic.h"

namespace vorb::cli {

// The entries in printing order: stably sorted by file (entries without one first, then files in
// bytewise order), errors before warnings within one file, and each entry that equals the entry
// kept before it dropped. Points into `diagnostics`.
std::vector<const core::Diagnostic*> diagnostics_in_print_order(
    std::span<const core::Diagnostic> diagnostics);

// One diagnostic line: the painted label, a blank, the file painted bold and ": " when there is
// one, the message and a line feed.
std::string format_diagnostic(const core::Diagnostic& diagnostic);

// Prints `diagnostics` in print order, one line each, on standard error; nothing else.
void print_diagnostics(std::span<const core::Diagnostic> diagnostics);

}  // namespace vorb::cli
