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

void QuartoLogReader::add_line(const std::string& clean_line) {
  std::string_view test = base::trim_white_space(clean_line);
  if (auto file = progress_file(test)) {
    current_file_ = std::move(*file);
    page_reason_.reset();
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
      diagnostics_.push_back(core::Diagnostic::error(std::string(*said), current_file_));
    } else {
      diagnostics_.push_back(core::Diagnostic::warning(std::string(message), current_file_));
    }
  } else if (starts_with(test, "WARNING")) {
    std::string_view message = strip_leading_colons_and_space(test.substr(7));
    size_t head_end = message.find("):");
    if (head_end != std::string_view::npos && head_end > 0 && message.front() == '(') {
      message = base::trim_white_space(message.substr(head_end + 2));
    }
    diagnostics_.push_back(core::Diagnostic::warning(std::string(message), current_file_));
  } else if (starts_with(test, "ERROR")) {
    said = strip_leading_colons_and_space(test.substr(5));
    error = true;
    diagnostics_.push_back(core::Diagnostic::error(std::string(*said), current_file_));
  } else if (!starts_with(test, "[WARNING]") && !starts_with(test, "[INFO]")) {
    // Any other line may say why a page failed, but Pandoc's tagged notes never do.
    said = test;
  }

  if (said && !page_reason_) {
    std::string_view reason = *said;
    while (!reason.empty() && (reason.back() == ',' || reason.back() == ':')) {
      reason = base::trim_white_space(reason.substr(0, reason.size() - 1));
    }
    if (!reason.empty()) page_reason_ = std::string(reason);
  }
  if (error && !first_error_) {
    first_error_ = RenderFailure{current_file_, page_reason_.value_or("")};
  }
}

RenderFailure QuartoLogReader::failure() const {
  if (first_error_) return *first_error_;
  return RenderFailure{current_file_, page_reason_.value_or("")};
}

}  // namespace vorb::render
