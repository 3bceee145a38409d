#include "vorb-filter/raw_html.h"

#include <algorithm>
#include <array>

#include "vorb-base/unicode.h"
#include "vorb-core/page.h"
#include "vorb-filter/walk.h"

namespace vorb::filter {
namespace {

struct Marker {
  std::string_view text;
  std::string_view harmless;  // what the raw HTML says instead
};
constexpr std::array<Marker, 3> kMarkers = {{
    {core::kPageRecordOpen, R"(<script type="application/json">)"},
    {"<body>", "<body >"},
    {"</body>", "</body >"},
}};

// Pandoc's HTML writer passes raw content through when its format names HTML, compared without
// regard to case ("html", "html5", "HTML4").
bool is_html_format(std::string_view format) { return base::ascii_istarts_with(format, "html"); }

void neutralize_inlines(Inlines& inlines);

void neutralize_blocks(Blocks& blocks) {
  for (Block& block : blocks) {
    if (auto* raw = block.get_if<RawBlock>(); raw && is_html_format(raw->format)) {
      raw->text = neutralize_build_markers(std::move(raw->text));
    }
    visit_children(block, neutralize_inlines, neutralize_blocks);
  }
}

void neutralize_inlines(Inlines& inlines) {
  for (Inline& element : inlines) {
    if (auto* raw = element.get_if<RawInline>(); raw && is_html_format(raw->format)) {
      raw->text = neutralize_build_markers(std::move(raw->text));
    }
    visit_children(element, neutralize_inlines, neutralize_blocks);
  }
}

}  // namespace

std::string neutralize_build_markers(std::string text) {
  for (const Marker& marker : kMarkers) {
    for (size_t at = text.find(marker.text); at != std::string::npos;
         at = text.find(marker.text, at + marker.harmless.size())) {
      text.replace(at, marker.text.size(), marker.harmless);
    }
  }
  // Every marker starts with its only "<", so a start of one at the end begins at the last "<".
  const size_t last_open = text.rfind('<');
  if (last_open == std::string::npos) return text;
  const std::string_view tail = std::string_view(text).substr(last_open);
  if (std::any_of(kMarkers.begin(), kMarkers.end(), [&](const Marker& marker) {
        return tail.size() < marker.text.size() && marker.text.starts_with(tail);
      })) {
    text.replace(last_open, 1, "&lt;");
  }
  return text;
}

void neutralize_build_markers(Blocks& blocks) { neutralize_blocks(blocks); }

}  // namespace vorb::filter
