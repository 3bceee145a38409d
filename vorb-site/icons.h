#pragma once

#include <string>
#include <string_view>

#include "vorb-site/html_writer.h"

namespace vorb::site {

// Writes the named line icon as an `svg` of class "vorb-icon"; an unknown name gives the empty
// frame.
void write_icon(HtmlWriter& w, std::string_view name);

// The three texts of an access badge.
struct AccessBadgeView {
  std::string cls;
  std::string title;
  std::string label;
};

// The class "vorb-badge vorb-badge--<level>", the title unchanged and the label ("Public",
// "Internal", "Private", or `level` itself for any other level).
AccessBadgeView access_badge_label(std::string_view level, std::string_view title);

// Writes the badge `span`.
void write_access_badge(HtmlWriter& w, std::string_view level, std::string_view title,
                        bool mark_english = false);

}  // namespace vorb::site
