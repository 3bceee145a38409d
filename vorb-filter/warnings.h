#pragma once

#include <string>
#include <string_view>

namespace vorb::filter {

// The warning lines a filter run collects for its caller to write out. A plain string rather than a
// string stream: a stream sets up the standard locale on first use, which the filter, started twice
// per page, would pay at every start.
class Warnings {
 public:
  Warnings& operator<<(std::string_view text) {
    text_ += text;
    return *this;
  }
  Warnings& operator<<(char c) {
    text_ += c;
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vorb::filter
