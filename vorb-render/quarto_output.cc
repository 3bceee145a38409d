#include "vorb-render/quarto_output.h"

#include "vorb-base/unicode.h"

namespace vorb::render {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// An unsigned decimal below 2^32 with an optional leading "+".
bool is_progress_number(std::string_view s) {
  s = base::trim_white_space(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  unsigned long long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFull) return false;
  }
  return true;
}

bool is_colon_or_space(std::string_view s, size_t& pos) {
  if (s[pos] == ':') {
    ++pos;
    return true;
  }
  auto c = base::decode_utf8(s, pos);
  if (!c || !base::is_white_space(c->code_point)) return false;
  pos += c->length;
  return true;
}

std::string_view strip_leading_colons_and_space(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size() && is_colon_or_space(s, pos)) {
  }
  return s.substr(pos);
}

}  // namespace

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() &&
             !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) {
        ++j;
      }
      i = j;  // the letter (or the end) is consumed by the loop's increment
      continue;
    }
    if (text[i] == '\x1b' && i + 1 < text.size()) {
      out += text[i];
      out += text[++i];
      continue;
    }
    out += text[i];
  }
  return out;
}

std::optional<std::string> progress_file(std::string_view test_line) {
  if (!starts_with(test_line, "[")) return std::nullopt;
  std::string_view rest = test_line.substr(1);
  size_t close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view counts = rest.substr(0, close);
  size_t slash = counts.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (!is_progress_number(counts.substr(0, slash)) || !is_progress_number(counts.substr(slash + 1)))
    return std::nullopt;
  return std::string(base::trim_white_space(rest.substr(close + 1)));
}

namespace {

// How many of the last lines a failure looks through for its cause, and how long a cause line
// may be.
constexpr std::size_t kTail = 40;
constexpr std::size_t kCauseLineBytes = 300;

bool says_something(std::string_view test) {
  constexpr std::string_view kQuiet[] = {
      "WARNING", "[WARNING]", "[INFO]", "vorb-filter:", "at ", "stack traceback", "[C]:"};
  if (test.empty() || progress_file(test)) return false;
  if (starts_with(test, "ERROR") && strip_leading_colons_and_space(test.substr(5)).empty()) {
    return false;  // an error line that says nothing more
  }
  for (std::string_view prefix : kQuiet) {
    if (starts_with(test, prefix) && !starts_with(test, "vorb-filter: error:")) return false;
  }
  return true;
}

}  // namespace

std::string shown_line(std::string_view text) {
  std::string line = base::escape_inline(text);
  if (line.size() > kCauseLineBytes) {
    // Escapes are ASCII, so a cut inside one leaves only its start, never a broken character.
    line = std::string(base::utf8_prefix(line, kCauseLineBytes)) + "\u2026";
  }
  return line;
}

std::vector<std::string> QuartoLogReader::cause_lines(const std::vector<std::string>& lines) {
  // The frames of a stack trace (Lua's "file:3: in function 'f'" under "stack traceback:") say
  // where, not why.
  std::vector<std::string_view> said;
  bool in_trace = false;
  for (const std::string& line : lines) {
    std::string_view test = base::trim_white_space(line);
    if (starts_with(test, "stack traceback")) {
      in_trace = true;
      continue;
    }
    if (in_trace && test.find(": in ") != std::string_view::npos) continue;
    in_trace = false;
    if (says_something(test)) said.push_back(test);
  }
  std::vector<std::string> cause;
  for (size_t i = said.size() > 3 ? said.size() - 3 : 0; i < said.size(); ++i) {
    cause.push_back(shown_line(said[i]));
  }
  return cause;
}

void QuartoLogReader::add_line(const std::string& clean_line) {
  std::string_view test = base::trim_white_space(clean_line);
  if (tail_.size() == kTail) tail_.erase(tail_.begin());
  tail_.emplace_back(test);
  ++lines_read_;
  if (auto file = progress_file(test)) {
    current_file_ = base::escape_inline(*file);
    page_reason_.reset();
    if (first_error_ && first_error_end_ == 0) first_error_end_ = lines_read_;
    page_start_line_ = lines_read_;
    return;
  }

  // What the line says when it is not a warning: its message for an error, else the whole line.
  std::optional<std::string_view> said;
  bool error = false;
  if (starts_with(test, "vorb-filter:")) {
    std::string_view message = base::trim_white_space(test.substr(12));
    if (starts_with(message, "error:")) {
      said = base::trim_white_space(message.substr(6));
      error = true;
      diagnostics_.push_back(core::Diagnostic::error(shown_line(*said), current_file_));
    } else {
      diagnostics_.push_back(core::Diagnostic::warning(shown_line(message), current_file_));
    }
  } else if (starts_with(test, "WARNING")) {
    std::string_view message = strip_leading_colons_and_space(test.substr(7));
    size_t head_end = message.find("):");
    if (head_end != std::string_view::npos && head_end > 0 && message.front() == '(') {
      message = base::trim_white_space(message.substr(head_end + 2));
    }
    diagnostics_.push_back(core::Diagnostic::warning(shown_line(message), current_file_));
  } else if (starts_with(test, "ERROR")) {
    said = strip_leading_colons_and_space(test.substr(5));
    error = true;
    diagnostics_.push_back(core::Diagnostic::error(shown_line(*said), current_file_));
  } else if (!starts_with(test, "[WARNING]") && !starts_with(test, "[INFO]")) {
    // Any other line may say why a page failed, but Pandoc's tagged notes never do.
    said = test;
  }

  if (said && !page_reason_) {
    std::string_view reason = *said;
    while (!reason.empty() && (reason.back() == ',' || reason.back() == ':')) {
      reason = base::trim_white_space(reason.substr(0, reason.size() - 1));
    }
    if (!reason.empty()) {
      page_reason_ = shown_line(reason);
      page_reason_line_ = lines_read_;
    }
  }
  if (error && !first_error_) {
    first_error_ = RenderFailure{current_file_, page_reason_.value_or(""), {}};
    first_error_line_ = page_reason_ ? page_reason_line_ : 0;
    first_error_start_ = page_start_line_;
  }
}

RenderFailure QuartoLogReader::failure() const {
  RenderFailure failure =
      first_error_ ? *first_error_ : RenderFailure{current_file_, page_reason_.value_or(""), {}};
  // The cause is told after the reason (without one, after the page's progress line) and before
  // the next page.
  const std::size_t reason_line = failure.reason.empty()
                                      ? (first_error_ ? first_error_start_ : page_start_line_)
                                      : (first_error_ ? first_error_line_ : page_reason_line_);
  const std::size_t end_line = first_error_end_ != 0 ? first_error_end_ : lines_read_ + 1;
  const std::size_t first_kept = lines_read_ - tail_.size() + 1;  // the number of tail_[0]
  std::vector<std::string> told;
  for (std::size_t i = 0; i < tail_.size(); ++i) {
    const std::size_t number = first_kept + i;
    if (number > reason_line && number < end_line) told.push_back(tail_[i]);
  }
  failure.cause = cause_lines(told);
  return failure;
}

}  // namespace vorb::render
