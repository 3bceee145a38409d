#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small text helpers shared by the post-processor's passes.
namespace vorb::postproc {

// Decodes the UTF-8 sequence at `pos` of `text` and advances `pos` past it. A byte that does not
// begin a valid sequence is returned as U+FFFD and skipped alone, so a scan always makes progress.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends `cp` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Whether `cp` has the Unicode White_Space property (25 code points).
bool is_white_space(char32_t cp);

// `text` without White_Space characters at its start, its end, or both.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Every non-overlapping occurrence of `from`, scanned from the left, replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vorb::postproc

namespace vorb::postproc {

// A value quoted in a warning: more than 60 characters (Unicode scalar values) become the first 60
// followed by "…"; shorter texts are used unchanged.
std::string shorten_for_message(std::string_view text);

}  // namespace vorb::postproc
