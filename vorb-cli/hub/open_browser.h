#pragma once

#include <string_view>

namespace vorb::cli {

// Hands `url` to the desktop's browser with `xdg-open URL` (an argument vector, no shell) and does
// not wait. Only http and https addresses are opened; anything else, and a failure to start the
// opener, is ignored silently: the caller has printed the address anyway.
void open_browser(std::string_view url);

}  // namespace vorb::cli
