#include "vorb-base/markup.h"

namespace vorb::base {

void append_escaped_markup(std::string& out, std::string_view text, Quotes quotes) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement;
    switch (text[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"':
        if (quotes == Quotes::Escape) replacement = "&quot;";
        break;
      default: break;
    }
    if (replacement.empty()) continue;
    out.append(text.substr(run, i - run));
    out.append(replacement);
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string escape_markup(std::string_view text, Quotes quotes) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_escaped_markup(out, text, quotes);
  return out;
}

}  // namespace vorb::base
