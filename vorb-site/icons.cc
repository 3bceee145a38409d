/*
 * Writes inline SVG icons from a table of named shape fragments, and writes access badges.
 * write_icon wraps the named shapes in a fixed frame that sets stroke, fill and accessibility
 * attributes. access_badge_label turns an access level and title into the badge's class, title and
 * label, and write_access_badge writes that as a span.
 */
#include "vorb-site/icons.h"

#include <array>
#include <utility>

namespace vorb::site {
namespace {

// Line drawings in a 24 by 24 box; the frame supplies stroke and fill.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kIcons{{
    {"key", R"(<circle cx="8" cy="15" r="4"/><path d="M10.8 12.2L20 3M16 7l3 3M14 9l2 2"/>)"},
    {"site", R"(<path d="M3 10.5L12 3l9 7.5"/><path d="M5 9v11h14V9"/>)"},
    {"menu", R"(<path d="M4 6h16M4 12h16M4 18h16"/>)"},
    {"users",
     R"(<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0M16 4.5a3.5 3.5 0 0 1 0 7M18 14.5a6.5 6.5 0 0 1 3.5 5.5"/>)"},
    {"audit",
     R"(<rect x="5" y="3" width="14" height="18" rx="2"/><path d="M9 8h6M9 12h6M9 16h3"/>)"},
    {"drafts",
     R"(<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M9 14l5-5 2 2-5 5H9z"/>)"},
    {"builds",
     R"(<path d="M12 3l8 4.5v9L12 21l-8-4.5v-9z"/><path d="M4 7.5l8 4.5 8-4.5M12 12v9"/>)"},
    {"github",
     R"(<circle cx="6" cy="6" r="2.5"/><circle cx="6" cy="18" r="2.5"/><circle cx="18" cy="8" r="2.5"/><path d="M6 8.5v7M18 10.5c0 4-6 3-10.2 6"/>)"},
    {"shield", R"(<path d="M12 3l7 3v5c0 4.5-3 8.2-7 10-4-1.8-7-5.5-7-10V6z"/>)"},
    {"workers",
     R"(<rect x="3" y="4" width="18" height="6" rx="1.5"/><rect x="3" y="14" width="18" height="6" rx="1.5"/><path d="M7 7h.01M7 17h.01"/>)"},
    {"profile", R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)"},
    {"chevron", R"(<path d="M6 9l6 6 6-6"/>)"},
    {"projects",
     R"(<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>)"},
    {"sessions", R"(<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8M12 16v4"/>)"},
    {"overview",
     R"(<rect x="3" y="3" width="7" height="7" rx="1.5"/><rect x="14" y="3" width="7" height="7" rx="1.5"/><rect x="3" y="14" width="7" height="7" rx="1.5"/><rect x="14" y="14" width="7" height="7" rx="1.5"/>)"},
    {"sign-out", R"(<path d="M15 4h3a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-3M10 17l5-5-5-5M15 12H4"/>)"},
}};

}  // namespace

// The frame is hidden from assistive tech and cannot take focus. The table's keys are distinct, so
// at most one shape fragment is written. An unknown name leaves an empty svg frame.
void write_icon(HtmlWriter& w, std::string_view name) {
  w.tag("svg")
      .attr("viewBox", "0 0 24 24")
      .attr("fill", "none")
      .attr("stroke", "currentColor")
      .attr("stroke-width", "1.8")
      .attr("stroke-linecap", "round")
      .attr("stroke-linejoin", "round")
      .attr("aria-hidden", "true")
      .attr("focusable", "false")
      .cls("vorb-icon")
      .open();
  for (const auto& [key, shapes] : kIcons) {
    if (key == name) w.raw(shapes);
  }
  w.close("svg");
}

// The three known levels get a capitalised label, and any other level is used as its own label.
// The class always ends in the level: "internal" gives class "vorb-badge vorb-badge--internal"
// with label "Internal", while "team" gives label "team".
AccessBadgeView access_badge_label(std::string_view level, std::string_view title) {
  std::string label(level);
  if (level == "public") {
    label = "Public";
  } else if (level == "internal") {
    label = "Internal";
  } else if (level == "private") {
    label = "Private";
  }
  return {"vorb-badge vorb-badge--" + std::string(level), std::string(title), std::move(label)};
}

// The title becomes the span's title attribute, and lang="en" is added only when `mark_english` is
// set. The label is written as escaped text.
void write_access_badge(HtmlWriter& w, std::string_view level, std::string_view title,
                        bool mark_english) {
  const AccessBadgeView badge = access_badge_label(level, title);
  w.tag("span")
      .attr("title", badge.title)
      .attr_if(mark_english, "lang", "en")
      .cls(badge.cls)
      .open();
  w.text(badge.label);
  w.close("span");
}

}  // namespace vorb::site
