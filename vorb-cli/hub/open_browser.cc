#include "vorb-cli/hub/open_browser.h"

#include "vorb-base/process.h"
#include "vorb-base/url.h"

namespace vorb::cli {

void open_browser(std::string_view url) {
  try {
    // Another scheme (file:, javascript:, an opener's own handlers) is never handed on.
    base::Url parsed = base::Url::parse(url);
    if (parsed.scheme() != "http" && parsed.scheme() != "https") return;
    base::spawn_detached(base::ProcessCommand("xdg-open").arg(parsed.href()).stdin_inherit());
  } catch (const std::exception&) {
  }
}

}  // namespace vorb::cli
