/*
 * Gives citation spans tooltips built from the page's own bibliography. collect_bibliography first
 * scans the raw text for ref- entries without parsing it. apply_citations then runs one rewrite
 * whose handlers share the entry map, a per-key cache of rendered entries and the tooltip counter.
 * The input comes back unchanged when no entry is found or the rewrite fails.
 */
#include "vorb-postproc/citations.h"

#include <array>
#include <cstdint>
#include <unordered_map>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/attribute.h"
#include "vorb-postproc/clobbering.h"
#include "vorb-postproc/fragment.h"
#include "vorb-postproc/text.h"
#include "vorb-postproc/tip_entry.h"
#include "vorb-postproc/tooltip.h"

namespace vorb::postproc {
namespace {

// Where the entry whose content starts at `start` ends (the position of its closing "</div>"), or
// npos when it never closes.
std::size_t find_entry_end(std::string_view html, std::size_t start) {
  // The entry's opening div is already consumed, so depth starts at 1. For "<div>a</div>b</div>",
  // the open raises depth to 2, the first close lowers it to 1, and the second brings it to 0 and
  // is returned.
  int depth = 1;
  std::size_t pos = start;
  while (pos < html.size()) {
    const std::size_t open = html.find("<div", pos);
    const std::size_t close = html.find("</div>", pos);
    if (close == std::string_view::npos) return std::string_view::npos;
    // When no "<div" remains, open is npos, which is never less than close, so the close branch
    // runs.
    if (open < close) {
      ++depth;
      pos = open + 4;
    } else if (--depth > 0) {
      pos = close + 6;
    } else {
      return close;
    }
  }
  return std::string_view::npos;
}

// Cuts at each code point is_white_space accepts, and runs of them give no empty pieces: "doe
// missing\troe" gives doe, missing and roe.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  std::size_t piece_start = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (is_white_space(next_code_point(text, pos))) {
      if (start > piece_start) pieces.push_back(text.substr(piece_start, start - piece_start));
      piece_start = pos;
    }
  }
  if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace

Bibliography collect_bibliography(std::string_view html) {
  // Matches only an id written first and in double quotes; id="refs" does not match, lacking the
  // dash.
  constexpr std::string_view kOpening = "<div id=\"ref-";
  Bibliography entries;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = html.find(kOpening, pos);
    if (hit == std::string_view::npos) break;
    const std::size_t key_start = hit + kOpening.size();
    const std::size_t key_end = html.find('"', key_start);
    // An unterminated key or tag ends the whole scan, so later entries are not looked for.
    if (key_end == std::string_view::npos) break;
    const std::size_t tag_end = html.find('>', key_start);
    if (tag_end == std::string_view::npos) break;
    const std::size_t content = tag_end + 1;
    const std::size_t end = find_entry_end(html, content);
    if (end != std::string_view::npos) {
      entries.insert_or_assign(std::string(html.substr(key_start, key_end - key_start)),
                               inline_block_html(html.substr(content, end - content)));
    }
    // Resuming inside the content rather than after the entry lets entries nested in another, or
    // in one that never closes, still be found.
    pos = content;
  }
  return entries;
}

std::string apply_citations(std::string_view html) {
  const Bibliography entries = collect_bibliography(html);
  if (entries.empty()) return std::string(html);

  // Counts only attached tooltips, so a citation with no known key takes no number and the ids
  // stay consecutive.
  std::uint32_t counter = 0;
  // Each entry as a tooltip shows it, made once when a citation first uses it.
  std::unordered_map<std::string, std::string> shown;
  html::Handlers handlers;
  // Drops any element's id or anchor name of the vorb-cite-N form, so only this pass's tooltips
  // carry those ids.
  handlers
      .on_element(
          "[id], a[name]",
          [](html::Element& element) { drop_numbered_ids(element, std::array{kCiteIdPrefix}); })
      .on_element("span.citation[data-cites]", [&](html::Element& element) {
        const std::string cites = attribute_or_empty(element, "data-cites");
        std::string body;
        // Unknown keys are skipped; a key listed twice appends its entry twice.
        for (std::string_view key : split_white_space(cites)) {
          const auto entry = entries.find(std::string(key));
          if (entry == entries.end()) continue;
          // Each key's entry is rendered once, however many citations share it.
          auto [it, fresh] = shown.try_emplace(entry->first);
          if (fresh) it->second = render_tip_entry(contained_fragment(entry->second, "span"));
          body += it->second;
        }
        // A span with no known key is left as it was.
        if (body.empty()) return;
        ++counter;
        attach_tooltip(element, std::string(kCiteIdPrefix) + std::to_string(counter),
                       TipContent{body, std::nullopt});
      });
  html::RewriteResult result = html::rewrite(html, handlers);
  // A failed rewrite yields the original text, not a partial output.
  if (!result) return std::string(html);
  return std::move(result).output();
}

}  // namespace vorb::postproc
