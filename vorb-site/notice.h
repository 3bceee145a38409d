#pragma once

#include <optional>
#include <string>

#include "vorb-site/chrome.h"
#include "vorb-site/theme.h"

namespace vorb::site {

// A way on from a notice.
struct NoticeLink {
  std::string href;
  std::string label;
};

// A short titled message in plain text.
struct Notice {
  std::string title;
  std::string message;
  std::optional<NoticeLink> link;
};

// The complete document of a notice page.
std::string render_notice_page(const SiteContext& site, const ChromeContext& chrome,
                               const Notice& notice);

}  // namespace vorb::site
