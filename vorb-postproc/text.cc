/*
 * Implements two shared text helpers: a UTF-8 step that always advances, even on bad bytes, and a
 * left-to-right substring replacement.
 */
#include "vorb-postproc/text.h"

namespace vorb::postproc {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  if (const auto decoded = base::decode_utf8(text, pos)) {
    pos += decoded->length;
    return decoded->code_point;
  }
  // A byte that starts no valid sequence moves the scan on by exactly one byte.
  ++pos;
  return 0xFFFD;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // An empty `from` skips the loop, so the text comes back unchanged.
  while (!from.empty()) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace vorb::postproc
