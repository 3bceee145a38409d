#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vorb-base/unicode.h"

// Small text helpers shared by the post-processor's passes.
namespace vorb::postproc {

using base::append_utf8;
using base::is_valid_utf8;
using base::is_white_space;
using base::trim_white_space;
using base::trim_white_space_end;
using base::trim_white_space_start;

// Decodes the UTF-8 sequence at `pos` of `text` and advances `pos` past it. A byte that does not
// begin a well-formed sequence is returned as U+FFFD and skipped alone, so a scan always moves on.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// ASCII letters lower-cased; every other byte unchanged.
inline std::string ascii_lower(std::string_view text) { return base::ascii_lowercase(text); }

// Every non-overlapping occurrence of `from`, scanned from the left, replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// A value quoted in a warning, cut to 60 characters (the one cut every message uses).
using base::shorten_for_message;

}  // namespace vorb::postproc
